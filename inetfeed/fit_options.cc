// Reading --fit and --call from the command line, before the shared options are read.
#include "fit_options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

FitOptions take_fit_options(int& argc, char** argv) {
  FitOptions options;
  bool call_given = false;
  auto take_call = [&](std::string_view value) {
    call_given = true;
    const std::string call = fit::call_of(value);
    if (call.empty() && options.error.empty()) {
      options.error = "--call '" + std::string(value) +
                      "': a call is 1 to 6 letters and digits, as the mail box takes a sender";
    }
    options.call = call;
  };
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") {
      while (i < argc) argv[kept++] = argv[i++];
      break;
    }
    if (argument == "--fit") {
      options.fit = true;
    } else if (argument == "--call") {
      if (i + 1 == argc) {
        if (options.error.empty()) options.error = "option '--call' needs a call";
        call_given = true;
      } else {
        take_call(argv[++i]);
      }
    } else if (argument.starts_with("--call=")) {
      take_call(argument.substr(7));
    } else {
      argv[kept++] = argv[i];
      // The value of --drive-c is a folder, whatever it reads.
      if (argument == "--drive-c" && i + 1 < argc) argv[kept++] = argv[++i];
    }
  }
  argc = kept;
  if (call_given && !options.fit && options.error.empty()) {
    options.error = "option '--call' is an option of --fit";
  }
  return options;
}

FitOptions read_fit_options(int& argc, char** argv) {
  FitOptions options = take_fit_options(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "inetfeed: %s\nTry 'inetfeed --help'.\n", options.error.c_str());
    std::exit(2);
  }
  return options;
}
