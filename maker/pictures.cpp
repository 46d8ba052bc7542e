// The maker's list of pictures: their thumbnails in the image list, the
// list view, the caption of the one selected, and adding (by drag and
// drop, or from the dialogs), removing and moving them.
#include "maker/window.h"

#include "system/wide.h"
#include "maker/resource.h"

#include <algorithm>

namespace maker {

// The thumbnail's pixels (within the thumbnail's size) centred on grey,
// in the image list.
void Maker::AddThumbnail(Slide& slide, const authoring::Image& small) {
    int w = small.width, h = small.height;
    // These bounds keep left and top from going negative and the writes inside the bitmap. A
    // picture turned away here keeps the thumbnail index it came with.
    if (w <= 0 || h <= 0 || w > thumb_width_ || h > thumb_height_) return;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = thumb_width_;
    // A negative height makes the bitmap top-down, so row 0 is the top one and the copy below need
    // not count backwards.
    info.bmiHeader.biHeight = -thumb_height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!bitmap) return;
    // Bitmap rows are padded to a multiple of four bytes: a width of 50 needs 150 bytes and takes
    // 152.
    int stride = (thumb_width_ * 3 + 3) & ~3;
    uint8_t* rows = static_cast<uint8_t*>(bits);
    std::fill(rows, rows + size_t(stride) * thumb_height_, uint8_t(0xC0));
    // An odd pixel left over goes to the right or the bottom: 63 pixels in 96 leave 33, with 16 on
    // the left and 17 on the right.
    int left = (thumb_width_ - w) / 2, top = (thumb_height_ - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The source rows are packed with no padding, so they step by w * 3, while the target
            // steps by `stride`.
            const uint8_t* from = &small.rgb[(size_t(y) * w + x) * 3];
            uint8_t* to = rows + size_t(top + y) * stride + size_t(left + x) * 3;
            // The source is red, green, blue; a 24-bit DIB keeps blue first.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    // The image list copies the bitmap, so ours can be deleted. A failed add gives -1, the same
    // value as a slide without a thumbnail. Removing a slide leaves its image in the list, which
    // keeps the other slides' indexes right.
    slide.thumbnail = ImageList_Add(thumbnails_, bitmap, nullptr);
    DeleteObject(bitmap);
}

// The list's item of picture `index`: its file name and thumbnail.
void Maker::InsertItem(int index) {
    const Slide& slide = model_.slides()[size_t(index)];
    std::wstring name = Wide(slide.path);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name = name.substr(slash + 1);
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = index;
    // The list view copies the text during the insert, so a local string is enough.
    item.pszText = &name[0];
    item.iImage = slide.thumbnail;
    ListView_InsertItem(list_, &item);
}

void Maker::FillList(int selected) {
    // Marks the changes below as the program's own. It is cleared before SelectionChanged, which
    // sets and clears the same flag itself.
    filling_ = true;
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list_);
    const std::vector<Slide>& slides = model_.slides();
    for (size_t i = 0; i < slides.size(); ++i) InsertItem(int(i));
    // After the last of three pictures is removed, 2 becomes 1. An empty list gives -1, and
    // nothing is selected.
    if (selected >= int(slides.size())) selected = int(slides.size()) - 1;
    if (selected >= 0) {
        ListView_SetItemState(list_, selected, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list_, selected, FALSE);
    }
    // Drawing was off while the items were replaced; it has to be on again before the list is
    // invalidated, so that it is painted once, complete.
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
    filling_ = false;
    SelectionChanged();
}

int Maker::Selected() const {
    // Searching from -1 includes the first item; the answer is -1 when nothing is selected.
    return int(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
}

// Each of Remove, Up, Down and the caption only when it can act.
void Maker::SelectionChanged() {
    int selected = Selected(), count = int(model_.slides().size());
    bool free = !Busy();
    // Setting the text makes the edit control report a change at once. The flag stops
    // CaptionChanged from taking that for the author's typing.
    filling_ = true;
    SetText(caption_, selected >= 0 ? model_.slides()[size_t(selected)].caption : std::string());
    filling_ = false;
    EnableWindow(caption_, free && selected >= 0);
    EnableWindow(GetDlgItem(window_, CTL_REMOVE), free && selected >= 0);
    EnableWindow(GetDlgItem(window_, CTL_UP), free && selected > 0);
    EnableWindow(GetDlgItem(window_, CTL_DOWN), free && selected >= 0 && selected + 1 < count);
}

void Maker::AddPaths(const std::vector<std::string>& paths) {
    std::vector<Addition> additions;
    for (const std::string& path : paths) additions.push_back(Addition{path, std::string()});
    StartAdding(additions);
}

// The pictures are read on the add's thread: the list fills as they come.
void Maker::StartAdding(const std::vector<Addition>& additions) {
    // One add at a time. The flag set next makes PictureAdded select the first picture that
    // arrives and leave the selection alone after that.
    if (additions.empty() || Busy()) return;
    select_added_ = true;
    SendMessageW(progress_, PBM_SETPOS, 0, 0);
    SetText(result_, "Reading the pictures...");
    Status(std::string());
    if (!add_job_.Start(additions, model_.Rules(), model_.Room(), thumb_width_, thumb_height_,
                        window_, {WM_ADD_PROGRESS, WM_ADD_PICTURE, WM_ADD_DONE})) {
        Status("The pictures could not be read: the system would not start a thread.");
        return;
    }
    // Set only once the thread has started, since AddingDone is what ends the busy state and
    // without a thread it would not come.
    SetBusy(true);
}

void Maker::PictureAdded(AddedPicture* added) {
    // Room is tested before the thumbnail is made, so a picture that cannot be kept leaves no
    // image behind.
    if (model_.Room() > 0) {
        // Must come before Append, which stores a copy of the slide: the index would otherwise be
        // missing from the model.
        AddThumbnail(added->slide, added->thumbnail);
        model_.Append(added->slide);
        int index = int(model_.slides().size()) - 1;
        InsertItem(index);
        if (select_added_) {
            filling_ = true;
            // Item -1 stands for all items, so this clears the old selection first.
            ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
            ListView_SetItemState(list_, index, LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
            ListView_EnsureVisible(list_, index, FALSE);
            filling_ = false;
            select_added_ = false;
        }
    }
    // This method owns `added` and frees it whether or not the picture was taken.
    delete added;
}

void Maker::AddingDone() {
    bool cancelled = add_job_.cancelled();
    Messages messages = add_job_.Finish();
    // The whole list is counted, with the pictures that were there before this add.
    size_t count = size_t(ListView_GetItemCount(list_));
    SendMessageW(progress_, PBM_SETPOS, 0, 0);
    SetText(result_, std::string(cancelled ? "Stopped: " : "") + std::to_string(count) +
                         (count == 1 ? " picture" : " pictures") + " in the slideshow.");
    ShowStatus(messages);
    SetBusy(false);
    SetFocus(list_);
    if (closing_) {
        closing_ = false;
        // Posted rather than sent, so this method finishes, Changed included, before the window
        // handles the close. The busy state has already ended by then.
        PostMessageW(window_, WM_CLOSE, 0, 0);
    }
    Changed();
}
// Remove, Up or Down on the selected picture.
void Maker::MovePicture(int id) {
    int selected = Selected();
    if (selected < 0) return;
    bool moved = id == CTL_REMOVE ? model_.Remove(size_t(selected))
                 : id == CTL_UP   ? model_.MoveUp(size_t(selected))
                                  : model_.MoveDown(size_t(selected));
    if (!moved) return;
    // The selection follows a moved picture. After a removal the same index now holds the next
    // picture, and FillList corrects it when the last one went.
    FillList(id == CTL_UP ? selected - 1 : id == CTL_DOWN ? selected + 1 : selected);
    Changed();
}

void Maker::CaptionChanged() {
    if (filling_ || Selected() < 0) return;
    std::string problem = model_.SetCaption(size_t(Selected()), TextOf(caption_));
    if (!problem.empty()) {
        Status(problem);
        // Ties the status line to the caption. The refused text stays in the field for the author
        // to mend, while the model keeps the last accepted caption.
        status_about_ = "caption";
        return;
    }
    ClearStatus("caption");
    Changed();
}

// Files and folders dropped on the window; none while a build runs.
void Maker::DropFiles(HDROP drop) {
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::string> paths;
    for (UINT i = 0; i < count; ++i) {
        // The length leaves out the closing zero, so the buffer has one more place for it.
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        DragQueryFileW(drop, i, &path[0], length + 1);
        paths.push_back(sys::Utf8(path.c_str(), length));
    }
    // Frees the drop's memory, so the names are copied out before this and `drop` is not used
    // after it.
    DragFinish(drop);
    // One slideshow file dropped is opened, as from the File menu.
    if (paths.size() == 1 && paths[0].size() > 5 &&
        sys::LowerCaseAscii(paths[0].substr(paths[0].size() - 5)) == ".show") {
        // KeepChanges is asked before the current show is replaced. During a build or an add the
        // drop is ignored. A .show file dropped together with others is not opened but goes on to
        // AddPaths with them.
        if (!Busy() && KeepChanges()) OpenShowFile(paths[0]);
        return;
    }
    if (!Busy()) AddPaths(paths);
}

}  // namespace maker
