# A 3 x 2 image turned a quarter clockwise into the left half of a 4 x 3 frame, and a half
# transparent white pixel stretched over the right half: blended over the opaque black fill.
source "$(dirname "$0")/common.sh"

A=a10000ff B=b20000ff C=c30000ff D=d40000ff E=e50000ff F=f60000ff
pixels "$work/letters.bgra" $A $B $C $D $E $F
pixels "$work/white.bgra" ffffff80

"$render" --size 4x3 \
  --layer "raw:3x2:$work/letters.bgra,orient=1,target=0:0:0.5:1" \
  --layer "raw:1x1:$work/white.bgra,target=0.5:0:0.5:1,blend=1" \
  --out "$work/out.bgra"

# Blend of alpha 128 over black: colours floor(255·128 / 256) = 127, alpha floor(255·255 / 256) = 254.
W=7f7f7ffe
pixels "$work/expected.bgra" $D $A $W $W $E $B $W $W $F $C $W $W
expect_same_bytes "$work/out.bgra" "$work/expected.bgra"

# The scalar kernels give the same bytes.
"$render" --size 4x3 --simd 0 \
  --layer "raw:3x2:$work/letters.bgra,orient=1,target=0:0:0.5:1" \
  --layer "raw:1x1:$work/white.bgra,target=0.5:0:0.5:1,blend=1" \
  --out "$work/scalar.bgra"
expect_same_bytes "$work/scalar.bgra" "$work/expected.bgra"
