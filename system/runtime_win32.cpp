// The C++ runtime's error paths, smaller, in every Win32 program of the
// tree: the containers' throwers and the terminate handler replace the
// runtime's own. Linked because every program calls the throwers (the
// standard containers do), which brings the handler in with them.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

// The runtime's own terminate handler names the exception that ended the
// run, through a demangler of some 37 KB in every program. main catches
// what the tool throws and the threads throw nothing out; an exception that
// still escapes ends the run as abort does.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The runtime's throwers of the containers' errors build std::length_error
// and std::out_of_range, whose messages live in the old copy-on-write
// string: that string's whole instantiation, the standard string's and
// their unwind tables come along (70 KB), and --gc-sections cannot drop
// them on this target, where the unwind tables keep every function they
// describe. These end in the same messages from main: a length past any
// allocation as std::bad_alloc, out of memory as length_error was; the
// others, a caller's mistake, as an error whose text main reports.
namespace {

class ContainerError : public std::exception {
public:
    explicit ContainerError(const char* text) { std::snprintf(text_, sizeof text_, "%s", text); }
    ContainerError(const char* format, va_list args) {
        std::vsnprintf(text_, sizeof text_, format, args);
    }
    const char* what() const noexcept override { return text_; }

private:
    char text_[160];
};

}  // namespace

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }
void __throw_logic_error(const char* text) { throw ContainerError(text); }
void __throw_out_of_range(const char* text) { throw ContainerError(text); }
void __throw_out_of_range_fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ContainerError error(format, args);
    va_end(args);
    throw error;
}
void __throw_invalid_argument(const char* text) { throw ContainerError(text); }
}  // namespace std
