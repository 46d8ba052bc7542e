// The maker's list of pictures: their thumbnails in the image list, the
// list view, the caption of the one selected, and adding (by drag and
// drop, or from the dialogs), removing and moving them.
#include "maker/window.h"

#include "cli/wide.h"
#include "maker/resource.h"

#include <algorithm>

namespace maker {

// The picture scaled into a thumbnail on grey, in the image list.
void Maker::AddThumbnail(Slide& slide, const cli::PreparedPicture& picture) {
    const cli::Image& image = picture.image;
    // Without pixels the slide keeps its thumbnail of -1, and the list still shows its name.
    if (image.width <= 0 || image.height <= 0) return;
    int w, h;
    cli::FitWithin(image.width, image.height, thumb_width_, thumb_height_, &w, &h);
    cli::Image small = cli::Resize(image, w, h);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = thumb_width_;
    // A negative height makes the rows run from the top down, so row 0 of the picture is row 0
    // here.
    info.bmiHeader.biHeight = -thumb_height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!bitmap) return;
    // Rows of a DIB are padded to a multiple of 4 bytes: a width of 110 takes 330 bytes, rounded
    // up to 332.
    int stride = (thumb_width_ * 3 + 3) & ~3;
    uint8_t* rows = static_cast<uint8_t*>(bits);
    std::fill(rows, rows + size_t(stride) * thumb_height_, uint8_t(0xC0));
    // Centres the scaled picture: one 72 wide in a thumbnail of 96 starts at column 12, with grey
    // on both sides.
    int left = (thumb_width_ - w) / 2, top = (thumb_height_ - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The resized picture is packed without padding and in the order red, green, blue; the
            // bitmap wants blue first, so the outer two bytes change places.
            const uint8_t* from = &small.rgb[(size_t(y) * w + x) * 3];
            uint8_t* to = rows + size_t(top + y) * stride + size_t(left + x) * 3;
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    // The image list copies the bitmap, which is why it can be deleted at once. A failed add gives
    // -1, the same as no thumbnail.
    slide.thumbnail = ImageList_Add(thumbnails_, bitmap, nullptr);
    DeleteObject(bitmap);
}

void Maker::FillList(int selected) {
    // While the list is rebuilt its selection does not match the model, so the flag makes
    // CaptionChanged and SettingChanged ignore notifications.
    filling_ = true;
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list_);
    const std::vector<Slide>& slides = model_.slides();
    for (size_t i = 0; i < slides.size(); ++i) {
        std::wstring name = Wide(slides[i].path);
        size_t slash = name.find_last_of(L"\\/");
        if (slash != std::wstring::npos) name = name.substr(slash + 1);
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = int(i);
        item.pszText = &name[0];
        // The image index belongs to the slide and not to the row, so a picture that moves keeps
        // its thumbnail.
        item.iImage = slides[i].thumbnail;
        ListView_InsertItem(list_, &item);
    }
    // After the last of four pictures is removed, 3 becomes 2; with an empty list it becomes -1
    // and nothing is selected.
    if (selected >= int(slides.size())) selected = int(slides.size()) - 1;
    if (selected >= 0) {
        ListView_SetItemState(list_, selected, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list_, selected, FALSE);
    }
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
    filling_ = false;
    SelectionChanged();
}

// The search starts before the first item, and gives -1 when none is selected.
int Maker::Selected() const {
    return int(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
}

void Maker::SelectionChanged() {
    int selected = Selected(), count = int(model_.slides().size());
    // Setting the text makes the edit control report a change; without the flag CaptionChanged
    // would take it for typing.
    filling_ = true;
    SetText(caption_, selected >= 0 ? model_.slides()[size_t(selected)].caption : std::string());
    filling_ = false;
    EnableWindow(caption_, selected >= 0);
    EnableWindow(GetDlgItem(window_, CTL_REMOVE), selected >= 0);
    EnableWindow(GetDlgItem(window_, CTL_UP), selected > 0);
    // The last picture cannot go down: with three, index 2 gives 3 < 3. In the same way Up needs
    // an index above 0.
    EnableWindow(GetDlgItem(window_, CTL_DOWN), selected >= 0 && selected + 1 < count);
}

void Maker::AddPaths(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    size_t before = model_.slides().size();
    Messages messages =
        model_.Add(paths, [this](Slide& slide, const cli::PreparedPicture& picture) {
            AddThumbnail(slide, picture);
        });
    SetCursor(old);
    size_t added = model_.slides().size() - before;
    // The count is shown only when make had nothing to say, so that it does not crowd out a
    // refusal.
    if (messages.empty())
        messages.push_back(std::to_string(added) + (added == 1 ? " picture" : " pictures") +
                           " added, " + std::to_string(model_.slides().size()) + " in all.");
    ShowStatus(messages);
    // The last picture added is selected; if none was, the selection stays. Selected() is asked
    // before FillList empties the list.
    FillList(added ? int(model_.slides().size()) - 1 : Selected());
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
    // The selection follows the moved picture. After a removal the same index means the next
    // picture, and FillList pulls it back if it was the last.
    FillList(id == CTL_UP ? selected - 1 : id == CTL_DOWN ? selected + 1 : selected);
    Changed();
}

void Maker::CaptionChanged() {
    if (filling_ || Selected() < 0) return;
    // On a refusal the model keeps the last caption it accepted, while the field still shows what
    // was typed.
    std::string problem = model_.SetCaption(size_t(Selected()), TextOf(caption_));
    Status(problem);
    if (problem.empty()) Changed();
}

// Files and folders dropped on the window; none while a build runs.
void Maker::DropFiles(HDROP drop) {
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::string> paths;
    for (UINT i = 0; i < count; ++i) {
        // The length comes without the terminator, hence one more for the buffer and the plain
        // length for the conversion.
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        DragQueryFileW(drop, i, &path[0], length + 1);
        paths.push_back(cli::Utf8(path.c_str(), length));
    }
    // Frees the drop's memory, so it comes after the paths are copied out, and it happens even
    // when a running build makes the drop be ignored.
    DragFinish(drop);
    if (!build_job_.running()) AddPaths(paths);
}

}  // namespace maker
