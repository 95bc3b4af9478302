# Headless, silent stream requests created 0.47 s apart, each create asking for a camera search
# while the searches of the creates before it still run: every request still ends within 11 s of
# its creation.
creates=30
spacing_us=470000
source "$(dirname "$0")/request-burst.sh"
