# MIRFEED1 shows each routing line of an unproto message at row 2 without clearing the row,
# so a shorter line leaves the end of a longer one standing. Argument: the tool.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

printf '#CB-CALL\r\nPD0ABC\r\n#OUTPUT\r\nMIREON.IMP\r\n#ROUTE\r\nMIREON\r\n#TEXTHEADER\r\n' \
  > "$workdir/MIRFEED.CFG"
{
  printf 'From: PA3QRS\r\nTo  : ALL@NLD\r\nBID : UNPROTO_MSG\r\n'
  printf 'R:261214/1040Z @:PI8HGL.#NBO.NLD.EU $:3317_PI8DAZ [Mireon gateway]\r\n'
  printf 'R:261214/1038Z $:3317_X\r\n'
  printf 'From: PA3QRS@PI8HGL\r\nbody\r\n/EX\r\n'
} > "$workdir/export.txt"

start_shell
text "$tool"; keys Enter
wait_for_text '^Input filenaam:$' "the prompt"
text "export.txt"; keys Enter
wait_for_text '^shell\$' "the end of the run"
# The From line that ended the run stands over the tails of the two routing lines before it.
wait_for_row 1 'Verwerking van record :  1'
wait_for_row 2 'From: PA3QRS@PI8HGL17_X.#NBO.NLD.EU $:3317_PI8DAZ [Mireon gateway]'
grep -q $'^SB ALL@MIREON <PD0ABC $3317_X\r$' "$workdir/MIREON.IMP" || fail "the BID of the last routing line"
expect_terminal_given_back
echo PASS
