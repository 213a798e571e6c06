# The prompt's line editing as an operator types it, then a run to its end.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

start_shell
{ message ALICE BOB 1_A "first"; message CAROL DAVE 2_B "second"; } > "$workdir/IN.TXT"
run_in_shell_async() { text "$1"; keys Enter; }
run_in_shell_async "$tool"
wait_for_row 1 'QUORMAX Export naar Orgineel import'
wait_for_row 2 'Input filenaam:'
wait_for_cursor 1,15

# Overwrite, then insert mode, then keys that switch insert mode off.
text "abc"; keys Left Left
wait_for_cursor 1,16
keys IC; text "XY"
wait_for_row 2 'Input filenaam:aXYbc'
keys Home; text "Z"
wait_for_row 2 'Input filenaam:ZXYbc'
keys End BSpace
wait_for_row 2 'Input filenaam:ZXYb'
keys Home DC
wait_for_row 2 'Input filenaam:XYb'
keys C-e
wait_for_row 2 'Input filenaam:'

# Word moves, Ctrl+End, Tab, Right at the end typing a blank.
text "foo bar baz"; keys C-Left; text "X"
wait_for_row 2 'Input filenaam:foo bar Xaz'
keys C-Left C-Left C-Left C-Right; text "Q"
wait_for_row 2 'Input filenaam:foo Qar Xaz'
keys C-End
wait_for_row 2 'Input filenaam:foo Q'
keys Tab; text "|"
wait_for_row 2 'Input filenaam:foo Q   |'
keys Right Right; text "!"
wait_for_row 2 'Input filenaam:foo Q   |  !'
wait_for_cursor 1,27

# Keys without a use beep and change nothing; F1 does nothing at all.
expect_no_bell "before the keys without a use"
keys F1; text "."
wait_for_row 2 'Input filenaam:foo Q   |  !.'
expect_no_bell "from F1"
for key in Up Down PPage C-g; do
  keys "$key"
  wait_for_bell "from $key"
done
text ","
wait_for_row 2 'Input filenaam:foo Q   |  !.,'

# Esc empties the line; a sequence that follows it later is a key of its own.
keys Escape
wait_for_row 2 'Input filenaam:'
wait_for_cursor 1,15

# A line longer than a row wraps at column 80, and the cursor follows it.
text "$(printf 'w%.0s' $(seq 70))"
wait_for_row 3 'wwwww'
wait_for_cursor 2,5
keys C-u
wait_for_row 3 ''
wait_for_row 2 'Input filenaam:'

# The line holds 255 bytes; a 256th beeps and is not taken.
text "$(printf 'w%.0s' $(seq 255))"
wait_for_row 5 "$(printf 'w%.0s' $(seq 30))"
text "x"
wait_for_bell "from the 256th byte"
wait_for_row 5 "$(printf 'w%.0s' $(seq 30))"
keys C-u
wait_for_row 3 ''
wait_for_row 2 'Input filenaam:'

# Ctrl+T shows the function-key labels in row 25 and hides them again.
keys C-t
wait_for_text '^1 +2 +3 +4 +5 +6 +7 +8 +9 +0$' "label line"
keys C-t
wait_for_row 25 ''

# Control bytes typed with Ctrl show as glyphs, never as controls.
keys C-a C-z
wait_for_row 2 'Input filenaam:☺→'
keys C-u

# A refused line, then the real name.
text "a,b"; keys Enter
wait_for_row 4 'Redo from start'
wait_for_row 5 'Input filenaam:'
text "  \"IN.TXT\"  "; keys Enter
wait_for_text 'shell\$' "the prompt after the run"
wait_for_row 1 'Verwerking van record :  2'
[ -f "$workdir/mail.in" ] || fail "no mail.in"
run_in_shell 'echo status: $?'
wait_for_text '^status: 0$' "exit status 0"
expect_terminal_given_back
echo PASS
