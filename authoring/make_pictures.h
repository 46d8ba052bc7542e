// make's pictures: the files its arguments stand for, and each prepared
// as make packs it (picture.h), on several threads, in order.
#pragma once

#include "authoring/make.h"
#include "authoring/picture.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace authoring {

// The pictures `arguments` stand for, in order: a file for itself (read,
// and refused when missing or no regular file, only when prepared), a
// folder for the files in it (not in its folders) sorted by name byte by
// byte, leaving out, with a warning each, those that are no picture by
// their first bytes and those that are no regular file (a FIFO, a device,
// a socket), which are never opened to be read. A file in a folder that
// cannot be looked at or read (a link to nothing) is kept, so that
// preparing it reports why, along with the rest. OK, or BAD_INPUT once it
// has reported a folder that cannot be read or holds no picture. The files
// left out as no picture and a folder of none are noted in `refused`.
Status GatherPictures(const std::vector<std::string>& arguments, std::vector<std::string>* pictures,
                      RefusedList* refused = nullptr);

// BAD_INPUT, once reported, for more pictures than the slideshow shows.
Status CheckPictureCount(size_t count);

// The rules `request` prepares pictures by.
PictureRules RulesOf(const MakeRequest& request, bool keep_image);

// The picture file at `path` read, without waiting on what is no regular
// file, checked and prepared as make packs it: OK, or BAD_INPUT once it
// has reported what is wrong, and said why in `why`.
Status PreparePictureFile(const std::string& path, const PictureRules& rules,
                          PreparedPicture* picture, PictureRefusal* why = nullptr);

using TakePicture = std::function<Status(size_t index, const PreparedPicture& picture)>;

// Every picture of `paths` prepared by `rules` on request.jobs threads,
// the progress line counting them, and given in order to `take`. Each
// that cannot be used is reported with its reason; after the first, the
// rest are only checked and, once all are, the count of them ends the run
// (BAD_INPUT). With request.skip_bad each is left out with a warning
// instead, counted in `left_out`, and only a run with none left fails.
// OK, or the status once reported; a watch that cancels, or a status
// from `take`, stops it. Each picture refused is noted in `refused`.
Status PrepareEach(const MakeRequest& request, const std::vector<std::string>& paths,
                   const PictureRules& rules, const TakePicture& take, size_t* left_out,
                   RefusedList* refused = nullptr);

// "1 picture", "2 pictures".
std::string PicturesText(size_t count);

// `name` in `folder`, with a '/' between them unless the folder ends in a
// separator.
std::string JoinedPath(const std::string& folder, const std::string& name);

}  // namespace authoring
