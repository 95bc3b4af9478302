# A frame written as PNG reads back to the same bytes, and brightness 0.5 lifts black to 127 and
# (R 10, G 20, B 30) to (137, 147, 157) on the layer that allows the colour map only.
source "$(dirname "$0")/common.sh"

pixels "$work/two.bgra" 000000ff 1e140aff
"$render" --size 2x1 --layer "raw:2x1:$work/two.bgra" --out "$work/two.png"
"$render" --size 2x1 --layer "$work/two.png" --out "$work/back.bgra"
expect_same_bytes "$work/back.bgra" "$work/two.bgra"

"$render" --size 4x1 --picture 0.5,0,0,0 \
  --layer "$work/two.png,target=0:0:0.5:1,map=1" \
  --layer "raw:2x1:$work/two.bgra,target=0.5:0:0.5:1" \
  --out "$work/mapped.bgra"
pixels "$work/expected.bgra" 7f7f7fff 9d9389ff 000000ff 1e140aff
expect_same_bytes "$work/mapped.bgra" "$work/expected.bgra"

# A malformed layer is refused with a message and no output.
if "$render" --size 2x1 --layer "raw:2x1:$work/two.bgra,orient=x" --out "$work/bad.bgra" 2>"$work/err"; then
  echo "a malformed layer was accepted" >&2
  exit 1
fi
grep -q "bad layer field" "$work/err"
test ! -e "$work/bad.bgra"
