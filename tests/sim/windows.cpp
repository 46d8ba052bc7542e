// Windows, messages, modal dialogs and message boxes of the simulated
// Windows. Window handles are small numbers cast to pointers; nothing is
// drawn, and the modal loops run on the one thread queue.
#include "tests/sim/state.h"

#include <algorithm>
#include <cstring>

using sim::detail::state;
using sim::detail::Window;

namespace {

// Plays the window manager on the shared State: registered classes, a vector of windows whose
// positions give the handles, one message queue, and the records tests read. Posted messages wait
// in the queue until GetMessageA or a dialog's loop takes them, and Deliver then calls the
// window's procedure directly. DialogBoxParamA drains that queue and, when it is empty, plays the
// user with scripted commands until EndDialog marks the run ended. Procedures can call back in and
// grow the vectors, so entries are found again by index after such calls.
constexpr uintptr_t HWND_BASE = 0x100;
// These bases lie 0x10000 apart and the loaders add at most 0xFFFF, so an icon handle cannot equal
// a cursor handle.
constexpr uintptr_t ICON_BASE = 0x20000;
constexpr uintptr_t CURSOR_BASE = 0x30000;
constexpr uintptr_t STOCK_BASE = 0x40000;

// Index 0 becomes 0x101. The extra 1 matches the window numbers kept in Window::owner, where 0
// means no owner.
HWND HandleOf(size_t index) { return reinterpret_cast<HWND>(HWND_BASE + index + 1); }

// Index into State::windows of a live window, or -1.
int IndexOf(HWND window) {
    uintptr_t v = reinterpret_cast<uintptr_t>(window);
    auto& windows = state().windows;
    // With two windows, 0x101 and 0x102 pass while 0x100, 0x103 and null give -1. Dead windows
    // keep their slots, so an old handle is refused rather than naming a newer window.
    if (v <= HWND_BASE || v - HWND_BASE > windows.size()) return -1;
    int i = int(v - HWND_BASE - 1);
    return windows[size_t(i)].alive ? i : -1;
}

// May move the whole vector, so references to a Window taken earlier must not be used afterwards.
HWND AddWindow(const Window& w) {
    auto& windows = state().windows;
    windows.push_back(w);
    return HandleOf(windows.size() - 1);
}

// The dialog run a window belongs to (a dialog or one of its controls).
sim::DialogRun* RunOf(int index) {
    sim::detail::State& s = state();
    if (index < 0) return nullptr;
    const Window& w = s.windows[size_t(index)];
    // An owner is a window number, one above its index. The pointer finally returned holds only
    // until another dialog starts and s.dialogs grows.
    if (w.owner) return RunOf(w.owner - 1);
    return w.is_dialog ? &s.dialogs[size_t(w.run)] : nullptr;
}

// Hands one message to a window's procedure. Dialog procedures have every
// message recorded, and their answer to each WM_COMMAND.
LRESULT Deliver(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    int i = IndexOf(window);
    // Messages for dead or unknown windows are dropped with 0, which is why teardown messages must
    // be sent before Destroy.
    if (i < 0) return 0;
    sim::detail::State& s = state();
    if (!s.windows[size_t(i)].is_dialog) {
        WNDPROC proc = s.windows[size_t(i)].window_proc;
        return proc ? proc(window, message, wparam, lparam) : 0;
    }
    // Copied out before the call, because the procedure may add windows and move the vector.
    int run = s.windows[size_t(i)].run;
    DLGPROC proc = s.windows[size_t(i)].dialog_proc;
    // Recorded before the call, so a message stays on record even if the procedure throws, and
    // messages it causes come after it.
    s.dialogs[size_t(run)].messages.push_back(message);
    INT_PTR result = proc ? proc(window, message, wparam, lparam) : FALSE;
    // The procedure may have run further dialogs: look the run up again.
    sim::DialogRun& r = state().dialogs[size_t(run)];
    // Both lists grow together after the procedure returns, which keeps their entries paired. A
    // command whose procedure throws appears in neither.
    if (message == WM_COMMAND) {
        r.commands.push_back(wparam);
        r.command_results.push_back(BOOL(result));
    }
    return result;
}

// A destroyed window's queued messages go with it, as on Windows.
void Destroy(int index) {
    sim::detail::State& s = state();
    // Collects the window and its controls. They are only marked dead, since erasing slots would
    // shift the handles of later windows.
    std::vector<HWND> gone = {HandleOf(size_t(index))};
    for (size_t i = 0; i < s.windows.size(); ++i)
        if (s.windows[i].owner == index + 1) {
            s.windows[i].alive = false;
            gone.push_back(HandleOf(i));
        }
    s.windows[size_t(index)].alive = false;
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                 [&](const MSG& m) {
                                     // Messages without a window, WM_QUIT among them, match no
                                     // collected handle and stay queued.
                                     return std::find(gone.begin(), gone.end(), m.hwnd) !=
                                            gone.end();
                                 }),
                  s.queue.end());
}

bool SameNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
        if (x != y) return false;
    }
    // True only if both strings ended together; "ab" against "abc" stops at the terminator and
    // 'c'.
    return *a == *b;
}

std::string Text(LPCSTR text) { return text ? std::string(text) : std::string(); }

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* window_class) {
    sim::detail::State& s = state();
    if (s.config.register_class_fails || !window_class || !window_class->lpszClassName ||
        IS_INTRESOURCE(window_class->lpszClassName))
        return 0;
    sim::detail::RegisteredClass c;
    c.record = *window_class;
    // The texts are copied because the pointers in the record belong to the caller, who may free
    // them.
    c.name = window_class->lpszClassName;
    if (!IS_INTRESOURCE(window_class->lpszMenuName)) c.menu_name = window_class->lpszMenuName;
    s.classes.push_back(c);
    // The count is taken after the push, so the first class gets 0xC001 and success is never 0
    // here.
    return ATOM(0xC000 + s.classes.size());
}

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    sim::detail::State& s = state();
    const char* name = class_name && !IS_INTRESOURCE(class_name) ? class_name : "";
    // Noted before any failure check, so refused calls are recorded too; a class given by number
    // is noted as an empty name.
    s.created_class_names.push_back(name);
    if (s.config.create_window_fails) return nullptr;
    WNDPROC proc = nullptr;
    // There is no break, so the latest registration of a name wins.
    for (const auto& c : s.classes)
        if (SameNoCase(c.name.c_str(), name)) proc = c.record.lpfnWndProc;
    if (!proc) return nullptr;

    // Where Windows would choose, the simulated screen's corner and a
    // quarter of it.
    if (x == CW_USEDEFAULT) x = y = 0;
    // A default width overrides the given height as well: a 1024 by 768 screen yields 512 by 384.
    if (width == CW_USEDEFAULT) {
        width = s.config.screen_width / 2;
        height = s.config.screen_height / 2;
    }
    Window w;
    w.alive = true;
    w.window_proc = proc;
    w.instance = instance;
    // Sums that leave the 32-bit range wrap as they would in 32-bit code.
    w.rect = RECT{x, y, LONG(uint32_t(x) + uint32_t(width)), LONG(uint32_t(y) + uint32_t(height))};
    w.text = Text(window_name);
    // The window must exist before WM_CREATE, so that its procedure can already use the handle.
    HWND window = AddWindow(w);

    // Lives on this stack frame, so a procedure may read it only while handling WM_CREATE.
    // Position and size are the values after defaults were filled in.
    CREATESTRUCTA create;
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cy = height;
    create.cx = width;
    create.y = y;
    create.x = x;
    create.style = LONG(style);
    create.lpszName = window_name;
    create.lpszClass = class_name;
    create.dwExStyle = ex_style;
    // A procedure answering -1 refuses the window. It still gets both teardown messages, which
    // Deliver passes on only while the window is alive.
    if (Deliver(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        Deliver(window, WM_DESTROY, 0, 0);
        Deliver(window, WM_NCDESTROY, 0, 0);
        Destroy(IndexOf(window));
        return nullptr;
    }
    return window;
}

BOOL ShowWindow(HWND, int) { return FALSE; }

BOOL UpdateWindow(HWND window) { return IndexOf(window) >= 0; }

BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last) {
    sim::detail::State& s = state();
    ++s.get_message_calls;
    for (size_t i = 0; i < s.queue.size(); ++i) {
        const MSG& m = s.queue[i];
        // WM_QUIT passes every filter, and first and last both 0 mean no range limit. The scan
        // takes the oldest match and leaves skipped messages queued in order.
        bool wanted = m.message == WM_QUIT ||
                      ((!window || m.hwnd == window) &&
                       ((first == 0 && last == 0) || (m.message >= first && m.message <= last)));
        if (!wanted) continue;
        *msg = m;
        // The message is copied out first, because m refers into the queue and dies with this
        // erase.
        s.queue.erase(s.queue.begin() + long(i));
        return msg->message != WM_QUIT;
    }
    throw sim::WouldBlock();
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    return msg ? Deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Queued behind earlier messages and without a window, so destroying a window does not remove it.
void PostQuitMessage(int status) {
    MSG m = {};
    m.message = WM_QUIT;
    m.wParam = WPARAM(status);
    state().queue.push_back(m);
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    return reinterpret_cast<HICON>(ICON_BASE + reinterpret_cast<uintptr_t>(name) % 0x10000);
}

// The same numeric name always gives the same handle; SetCursor relies on this to recognise the
// arrow and wait cursors by comparison.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    return reinterpret_cast<HCURSOR>(CURSOR_BASE + reinterpret_cast<uintptr_t>(name) % 0x10000);
}

HCURSOR SetCursor(HCURSOR cursor) {
    sim::detail::State& s = state();
    const char* name = !cursor                                 ? "none"
                       : cursor == LoadCursorA(nullptr, IDC_ARROW) ? "arrow"
                       : cursor == LoadCursorA(nullptr, IDC_WAIT)  ? "wait"
                                                                   : "other";
    s.cursors.push_back(name);
    HCURSOR previous = s.cursor;
    s.cursor = cursor;
    return previous;
}

HGDIOBJ GetStockObject(int object) {
    return reinterpret_cast<HGDIOBJ>(STOCK_BASE + uintptr_t(object));
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND parent,
                        DLGPROC procedure, LPARAM init) {
    sim::detail::State& s = state();
    sim::DialogRun run = {};
    // A template named by a string has no number and is recorded as -1.
    run.template_id = IS_INTRESOURCE(template_name) ? int(LOWORD(template_name)) : -1;
    run.has_parent = parent != nullptr;
    run.init = init;
    s.dialogs.push_back(run);
    // The run is kept as an index because a dialog opened by the procedure grows s.dialogs and may
    // move its entries.
    size_t r = s.dialogs.size() - 1;
    int template_id = run.template_id;

    Window w;
    w.alive = true;
    w.is_dialog = true;
    w.dialog_proc = procedure;
    w.instance = instance;
    w.run = int(r);
    w.rect = s.config.dialog_rect;
    HWND dialog = AddWindow(w);

    // If the procedure calls EndDialog here, the loop below is never entered and no command is
    // used up.
    Deliver(dialog, WM_INITDIALOG, 0, init);
    bool default_given = false;
    while (!state().dialogs[r].ended) {
        sim::detail::State& st = state();
        if (!st.queue.empty()) {
            MSG m = st.queue.front();
            if (m.message == WM_QUIT) break; // left queued for the caller's loop
            // Removed before dispatch, so a dialog opened by the procedure does not meet the same
            // message again.
            st.queue.erase(st.queue.begin());
            DispatchMessageA(&m);
            continue;
        }
        // Nothing queued: the user acts. Scripted commands first, then one
        // OK; a dialog still waiting after that would wait for ever.
        std::deque<WPARAM>& script = st.config.dialog_commands[template_id];
        WPARAM command;
        if (!script.empty()) {
            command = script.front();
            // Popped before delivery and for good: a later or nested dialog with the same template
            // goes on with what is left. A script of 7 and 1 sends those two, then one default
            // IDOK, then throws if the dialog still waits.
            script.pop_front();
        } else if (!default_given) {
            default_given = true;
            command = IDOK;
        } else {
            throw sim::WouldBlock();
        }
        // The low word of the command is the control id; its handle travels in lParam, as for a
        // real control notification.
        HWND control = GetDlgItem(dialog, int(LOWORD(command)));
        Deliver(dialog, WM_COMMAND, command, reinterpret_cast<LPARAM>(control));
    }
    Deliver(dialog, WM_DESTROY, 0, 0);
    Deliver(dialog, WM_NCDESTROY, 0, 0);
    Destroy(IndexOf(dialog));
    // A loop left because of WM_QUIT has no EndDialog result, so the call returns 0.
    return state().dialogs[r].ended ? state().dialogs[r].result : 0;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    int i = IndexOf(dialog);
    if (i < 0 || !state().windows[size_t(i)].is_dialog) return FALSE;
    sim::DialogRun* run = RunOf(i);
    // Only marks the run; the modal loop notices once the current procedure call returns. A second
    // call before then replaces the result.
    run->ended = true;
    run->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    int d = IndexOf(dialog);
    sim::detail::State& s = state();
    if (d < 0 || !s.windows[size_t(d)].is_dialog) return nullptr;
    for (size_t i = 0; i < s.windows.size(); ++i)
        if (s.windows[i].alive && s.windows[i].owner == d + 1 && s.windows[i].control_id == id)
            return HandleOf(i);
    // Controls come into being when first asked for, as no template is read here. Every id
    // therefore succeeds on a live dialog, and later calls find the same window.
    Window control;
    control.alive = true;
    control.owner = d + 1;
    control.control_id = id;
    control.instance = s.windows[size_t(d)].instance;
    return AddWindow(control);
}

LONG GetWindowLongA(HWND window, int index) {
    int i = IndexOf(window);
    if (i < 0 || index != GWL_HINSTANCE) return 0;
    // The value of sim::instance(), 0x00400000, fits in 32 bits, so narrowing loses nothing.
    return LONG(reinterpret_cast<uintptr_t>(state().windows[size_t(i)].instance));
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    int i = IndexOf(window);
    if (i < 0) return FALSE;
    Window& w = state().windows[size_t(i)];
    w.text = Text(text);
    // RunOf gives null for an ordinary window, whose text is kept only in its Window. For dialogs
    // the record outlives the window, so tests can read it after the dialog closes.
    if (sim::DialogRun* run = RunOf(i)) {
        if (w.owner)
            run->item_text[w.control_id] = w.text;
        else
            run->window_text = w.text;
    }
    return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextA(control, text) : FALSE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A null window is accepted as a message to the thread; DispatchMessageA later finds no window
    // for it and returns 0.
    if (window && IndexOf(window) < 0) return FALSE;
    MSG m = {};
    m.hwnd = window;
    m.message = message;
    m.wParam = wparam;
    m.lParam = lparam;
    state().queue.push_back(m);
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    int i = IndexOf(window);
    if (i < 0 || !rect) return FALSE;
    *rect = state().windows[size_t(i)].rect;
    return TRUE;
}

int GetSystemMetrics(int index) {
    const sim::Config& c = state().config;
    return index == SM_CXSCREEN ? c.screen_width : index == SM_CYSCREEN ? c.screen_height : 0;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    int i = IndexOf(window);
    if (i < 0) return FALSE;
    // Stored as edges, while the record below keeps the size: x 100, y 50, width 375, height 150
    // gives the rect {100, 50, 475, 200} but the move {100, 50, 375, 150}.
    state().windows[size_t(i)].rect = RECT{x, y, LONG(uint32_t(x) + uint32_t(width)),
                                           LONG(uint32_t(y) + uint32_t(height))};
    if (sim::DialogRun* run = RunOf(i)) {
        // Moves of controls update their rect but are not recorded.
        if (!state().windows[size_t(i)].owner) {
            run->moves.push_back(RECT{x, y, width, height});
            run->move_repaint.push_back(repaint);
        }
    }
    return TRUE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    sim::detail::State& s = state();
    int answer;
    if (!s.config.message_box_answers.empty()) {
        // A scripted answer is used as given, without a check that the box has such a button.
        answer = s.config.message_box_answers.front();
        s.config.message_box_answers.pop_front();
    } else {
        // The mask keeps only the button bits, so icon flags do not matter: 0x24, a question icon
        // with Yes and No, gives 4, which is MB_YESNO, and the answer is IDYES.
        answer = (type & 0xf) == MB_YESNO || (type & 0xf) == 3 /* MB_YESNOCANCEL */ ? IDYES : IDOK;
    }
    // A box without caption says "Error", as Windows shows it.
    s.message_boxes.push_back(
        sim::MessageBoxCall{Text(text), caption ? caption : "Error", type, owner != nullptr, answer});
    return answer;
}
