// The keys of the prompt as each supported terminal sends them, with the key each must decode
// to; and sequences that are no key of the prompt, which must decode to one beep.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cp437.h"
#include "keys.h"

struct TerminalKey {
  std::string terminal;
  std::string name;
  std::string bytes;
  Key key;
};

inline const std::vector<TerminalKey>& terminal_keys() {
  static const std::vector<TerminalKey> table = [] {
    const Key beep{KeyKind::beep};
    auto key = [](KeyKind kind) { return Key{kind}; };
    auto typed = [](unsigned char byte) { return Key{KeyKind::typed, byte}; };
    std::vector<TerminalKey> keys = {
        // xterm and its kin (gnome-terminal, konsole, alacritty, kitty), cursor keys in normal
        // mode and in application mode.
        {"xterm", "Left", "\x1b[D", key(KeyKind::left)},
        {"xterm", "Right", "\x1b[C", key(KeyKind::right)},
        {"xterm", "Up", "\x1b[A", beep},
        {"xterm", "Down", "\x1b[B", beep},
        {"xterm", "Home", "\x1b[H", key(KeyKind::home)},
        {"xterm", "End", "\x1b[F", key(KeyKind::end)},
        {"xterm app", "Left", "\x1bOD", key(KeyKind::left)},
        {"xterm app", "Right", "\x1bOC", key(KeyKind::right)},
        {"xterm app", "Up", "\x1bOA", beep},
        {"xterm app", "Down", "\x1bOB", beep},
        {"xterm app", "Home", "\x1bOH", key(KeyKind::home)},
        {"xterm app", "End", "\x1bOF", key(KeyKind::end)},
        {"xterm", "Ins", "\x1b[2~", key(KeyKind::insert)},
        {"xterm", "Del", "\x1b[3~", key(KeyKind::del)},
        {"xterm", "PgUp", "\x1b[5~", beep},
        {"xterm", "PgDn", "\x1b[6~", beep},
        {"xterm", "Ctrl+Left", "\x1b[1;5D", key(KeyKind::word_left)},
        {"xterm", "Ctrl+Right", "\x1b[1;5C", key(KeyKind::word_right)},
        {"xterm", "Ctrl+End", "\x1b[1;5F", key(KeyKind::cut_to_end)},
        {"xterm", "Ctrl+Home", "\x1b[1;5H", beep},
        {"xterm", "Ctrl+Up", "\x1b[1;5A", beep},
        {"xterm", "Ctrl+PgDn", "\x1b[6;5~", beep},
        {"xterm", "Ctrl+Del", "\x1b[3;5~", beep},
        {"xterm", "Shift+Left", "\x1b[1;2D", beep},
        {"xterm", "Alt+Left", "\x1b[1;3D", beep},
        {"xterm", "Shift+Del", "\x1b[3;2~", beep},
        {"xterm", "F1", "\x1bOP", key(KeyKind::function_key)},
        {"xterm", "F2", "\x1bOQ", key(KeyKind::function_key)},
        {"xterm", "F3", "\x1bOR", key(KeyKind::function_key)},
        {"xterm", "F4", "\x1bOS", key(KeyKind::function_key)},
        {"xterm", "F5", "\x1b[15~", key(KeyKind::function_key)},
        {"xterm", "F6", "\x1b[17~", key(KeyKind::function_key)},
        {"xterm", "F7", "\x1b[18~", key(KeyKind::function_key)},
        {"xterm", "F8", "\x1b[19~", key(KeyKind::function_key)},
        {"xterm", "F9", "\x1b[20~", key(KeyKind::function_key)},
        {"xterm", "F10", "\x1b[21~", key(KeyKind::function_key)},
        {"xterm", "F11", "\x1b[23~", key(KeyKind::function_key)},
        {"xterm", "F12", "\x1b[24~", key(KeyKind::function_key)},
        {"xterm", "Shift+F1", "\x1b[1;2P", beep},
        {"xterm", "Ctrl+F5", "\x1b[15;5~", beep},
        {"xterm keypad", "Enter", "\x1bOM", key(KeyKind::enter)},
        {"xterm keypad", "=", "\x1bOX", typed('=')},
        {"xterm keypad", "*", "\x1bOj", typed('*')},
        {"xterm keypad", "-", "\x1bOm", typed('-')},
        {"xterm keypad", "0", "\x1bOp", typed('0')},
        {"xterm keypad", "9", "\x1bOy", typed('9')},
        {"xterm", "Alt+x", "\x1bx", beep},
        // rxvt and urxvt.
        {"rxvt", "Home", "\x1b[7~", key(KeyKind::home)},
        {"rxvt", "End", "\x1b[8~", key(KeyKind::end)},
        {"rxvt", "Ctrl+Left", "\x1bOd", key(KeyKind::word_left)},
        {"rxvt", "Ctrl+Right", "\x1bOc", key(KeyKind::word_right)},
        {"rxvt", "Ctrl+End", "\x1b[8^", key(KeyKind::cut_to_end)},
        {"rxvt", "Ctrl+Home", "\x1b[7^", beep},
        {"rxvt", "Ctrl+PgDn", "\x1b[6^", beep},
        {"rxvt", "Shift+Left", "\x1b[d", beep},
        {"rxvt", "Shift+Ins", "\x1b[2$", beep},
        {"rxvt", "Shift+Home", "\x1b[7$", beep},
        {"rxvt", "F1", "\x1b[11~", key(KeyKind::function_key)},
        {"rxvt", "F2", "\x1b[12~", key(KeyKind::function_key)},
        {"rxvt", "F3", "\x1b[13~", key(KeyKind::function_key)},
        {"rxvt", "F4", "\x1b[14~", key(KeyKind::function_key)},
        // tmux and screen (TERM=screen).
        {"tmux", "Home", "\x1b[1~", key(KeyKind::home)},
        {"tmux", "End", "\x1b[4~", key(KeyKind::end)},
        {"tmux", "Ctrl+End", "\x1b[4;5~", key(KeyKind::cut_to_end)},
        // The Linux console.
        {"linux", "Home", "\x1b[1~", key(KeyKind::home)},
        {"linux", "End", "\x1b[4~", key(KeyKind::end)},
        {"linux", "F1", "\x1b[[A", key(KeyKind::function_key)},
        {"linux", "F2", "\x1b[[B", key(KeyKind::function_key)},
        {"linux", "F3", "\x1b[[C", key(KeyKind::function_key)},
        {"linux", "F4", "\x1b[[D", key(KeyKind::function_key)},
        {"linux", "F5", "\x1b[[E", key(KeyKind::function_key)},
        // Every terminal: the erase byte that Backspace sends, Enter, Tab and the Ctrl letters.
        {"any", "Backspace", "\x7f", key(KeyKind::backspace)},
        {"any", "Ctrl+Backspace", "\x08", key(KeyKind::backspace)},
        {"any", "Enter", "\r", key(KeyKind::enter)},
        {"any", "Tab", "\t", key(KeyKind::tab)},
        {"any", "Ctrl+@", std::string(1, '\0'), beep},
        {"any", "Ctrl+B", "\x02", key(KeyKind::word_left)},
        {"any", "Ctrl+C", "\x03", key(KeyKind::brk)},
        {"any", "Ctrl+E", "\x05", key(KeyKind::cut_to_end)},
        {"any", "Ctrl+F", "\x06", key(KeyKind::word_right)},
        {"any", "Ctrl+G", "\x07", beep},
        {"any", "Ctrl+J", "\n", key(KeyKind::nothing)},
        {"any", "Ctrl+K", "\x0b", key(KeyKind::home)},
        {"any", "Ctrl+L", "\x0c", beep},
        {"any", "Ctrl+N", "\x0e", key(KeyKind::end)},
        {"any", "Ctrl+R", "\x12", key(KeyKind::insert)},
        {"any", "Ctrl+T", "\x14", key(KeyKind::labels)},
        {"any", "Ctrl+U", "\x15", key(KeyKind::empty_line)},
        {"any", "Ctrl+\\", "\x1c", key(KeyKind::right)},
        {"any", "Ctrl+]", "\x1d", key(KeyKind::left)},
        {"any", "Ctrl+^", "\x1e", beep},
        {"any", "Ctrl+_", "\x1f", beep},
    };
    // The Ctrl letters that type their byte, and every printable ASCII character.
    for (const int byte : {0x01, 0x04, 0x0F, 0x10, 0x11, 0x13, 0x16, 0x17, 0x18, 0x19, 0x1A}) {
      keys.push_back({"any", "Ctrl+" + std::string(1, static_cast<char>('@' + byte)),
                      std::string(1, static_cast<char>(byte)), typed(static_cast<unsigned char>(byte))});
    }
    for (int byte = 0x20; byte < 0x7F; ++byte) {
      keys.push_back({"any", std::string(1, static_cast<char>(byte)),
                      std::string(1, static_cast<char>(byte)), typed(static_cast<unsigned char>(byte))});
    }
    // On a UTF-8 terminal a character is typed as the byte whose glyph it is.
    for (int byte = 0x01; byte < 0x100; ++byte) {
      if (byte >= 0x20 && byte < 0x7F) continue;
      const std::string glyph(glyph_of(static_cast<unsigned char>(byte)));
      keys.push_back({"utf-8", glyph, glyph, typed(static_cast<unsigned char>(byte))});
    }
    return keys;
  }();
  return table;
}

/// The lone Esc key: a key only once the pause that ends it has passed.
inline const TerminalKey& escape_key() {
  static const TerminalKey key{"any", "Esc", "\x1b", Key{KeyKind::empty_line}};
  return key;
}

/// What terminals send that is no key of the prompt: each is one beep, whatever follows it.
inline const std::vector<std::string>& unknown_sequences() {
  static const std::vector<std::string> sequences = {
      "\x1b[A",                                  // Up
      "\x1bOB",                                  // Down in application mode
      "\x1b[25~",                                // F13
      "\x1b[200~", "\x1b[201~",                  // bracketed paste begins, ends
      "\x1b[I", "\x1b[O",                        // focus in, focus out
      "\x1b[<0;12;5M", "\x1b[<0;12;5m",          // an SGR mouse report
      "\x1b[?1;2c", "\x1b[>41;330;0c",           // device attributes
      "\x1b[12;40R",                             // a cursor position report
      "\x1b[1;2P",                               // Shift+F1
      "\x1b[[F",                                 // no Linux console key
      "\x1b[12;99;3 q",                          // intermediates
      "\x1b[1;5H",                               // Ctrl+Home
      "\x1b[2$",                                 // rxvt's Shift+Ins
      "\x1b[" + std::string(40, '1') + "~",      // longer than any key
      "\x1b[" + std::string(40, '?') + "x",
      "\x1bOZ",
      "\x1b" "9",                                // Alt+9
      "\x80", "\xff", "\xc0", "\xf5",            // no start of a UTF-8 character
      "€",                                       // a character that has no glyph here
      "\xc3", "\xe2\x94",                         // a character cut off by the next key
  };
  return sequences;
}
