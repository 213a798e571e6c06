// The screen and keyboard operations the tools call.
#pragma once

#include <string_view>

#include "display.h"
#include "text.h"

/// Sets the module name for the failure report and picks terminal or stream for standard
/// input and output. Called first by every tool.
void start_tool(std::string_view module_name);

/// Every row blank; cursor to row 1, column 1.
void clear_screen();

/// Cursor to the cell; row outside 1 to 25 or column outside 1 to 80 is error 5.
void locate(int row, int column, Site site = Site::current());

void show_text(std::string_view text);
void show_line(std::string_view text);
void show_number_line(int number);

/// Writes the prompt, reads one edited line, gives its value; a refused line is asked again.
Text prompt_line(std::string_view prompt, Site site = Site::current());

/// The display and keyboard in use (the stream forms until start_tool picks).
Display& display();
KeySource& keyboard();
bool input_is_terminal();
bool output_is_terminal();

/// Lets the display send what it holds when its time has come; called from long loops.
void console_tick();

/// Replaces the display and keyboard, for tests.
void use_console(std::unique_ptr<Display> screen, std::unique_ptr<KeySource> keys,
                 bool keys_on_terminal, bool screen_on_terminal);
