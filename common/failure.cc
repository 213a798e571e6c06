// The two stops that end a tool.
#include "failure.h"

#include <string>

namespace {

InputPlaceSource g_input_place = nullptr;

}  // namespace

void set_input_place_source(InputPlaceSource source) { g_input_place = source; }

void failure_stop(Error error, Site site, const FailureContext& context) {
  const std::string address = site_address(site);
  run_screen().report("\r\n" + failure_report(error, module_name(), address) + "\r\n");
  InputPlace input;
  const bool reading = context.file == nullptr && g_input_place != nullptr && g_input_place(input);
  end_run({.status = 255,
           .waits_for_key = true,
           .line = failure_line(tool_name(), error_message(error), context.file,
                                reading ? &input : nullptr, context.detail),
           .address = address});
}

void break_stop() {
  run_screen().discard_typeahead();
  run_screen().report("*Break*");
  // The shell's status for a program ended by Ctrl+C: nothing was converted.
  end_run({.status = kBreakStatus, .waits_for_key = true, .address = site_address(Site::current())});
}
