// A display that keeps the failure report and an exit that returns to the test.
#include "stop_catcher.h"

#include <unistd.h>

#include <memory>

#include "console.h"
#include "failure.h"

namespace {

// Runs given code with the console and the process exit replaced, and turns the way it ended into
// a string. On first use, report() installs a display that appends report bytes to one static
// string and an exit hook that throws Stopped. stop_message empties that string, runs the code,
// and on status 255 cuts the message out of what was collected.
struct Stopped {
  int status;
};

class ReportDisplay : public Display {
 public:
  explicit ReportDisplay(std::string& report) : report_(&report) {}
  void clear_screen() override {}
  void locate(int, int) override {}
  void show(std::string_view, bool, bool) override {}
  void report(std::string_view bytes) override { report_->append(bytes); }
  void beep() override {}
  bool labels_shown() const override { return false; }
  void toggle_labels() override {}
  void edit_begin() override {}
  void edit_show(const LineEditor&) override {}
  void edit_end(const LineEditor&) override {}
  void edit_break(const LineEditor&) override {}
  void flush() override {}
  void tick() override {}

 private:
  std::string* report_;
};

std::string& report() {
  static std::string text;
  // Initialised once, after text, whose address the display keeps; the hooks then stay in place
  // for later calls.
  static const bool installed = [] {
    set_module_name("INETFEED");
    use_console(std::make_unique<ReportDisplay>(text), make_stream_keys(STDIN_FILENO), false,
                false);
    set_exit_hook([](int status) { throw Stopped{status}; });
    return true;
  }();
  (void)installed;
  return text;
}

}  // namespace

std::string stop_message(const std::function<void()>& code) {
  std::string& text = report();
  // The string outlives each call, so an earlier report would otherwise be found first.
  text.clear();
  try {
    code();
  } catch (const Stopped& stopped) {
    if (stopped.status != 255) return "exit status " + std::to_string(stopped.status);
    // The report row stands between the first CR LF and " in module ".
    const size_t start = text.find("\r\n");
    const size_t end = text.find(" in module ");
    // Without the last test, an end before start + 2 would make the unsigned length wrap. For
    // "\r\nIllegal function call in module X", start is 0 and end 23, giving 21 characters from
    // offset 2.
    if (start == std::string::npos || end == std::string::npos || end < start + 2) {
      return "unreadable report: " + text;
    }
    return text.substr(start + 2, end - start - 2);
  }
  return "";
}
