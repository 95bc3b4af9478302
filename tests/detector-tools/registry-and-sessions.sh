#!/usr/bin/env bash
# oxw-reg sets, shows and deletes values; oxw-sessions adds, lists and removes sessions and goes
# back to the console user's session.
set -euo pipefail
reg=$1
sessions=$2
OXW_ROOT=$(mktemp -d)
export OXW_ROOT OXW_CONSOLE_USER=
trap 'rm -rf "$OXW_ROOT"' EXIT
mkdir -p "$OXW_ROOT/Windows"
key='HKLM\SOFTWARE\Norva_Inc_IC\Oxa Utility\TAVPairing'

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$reg" set "$key" SearchInterval dword 5000
"$reg" set "$key" AcceptMax dword 0x64
"$reg" set "$key" SearchType sz 'urn:schemas-norva-com:service:MDRX-TAVOxaSystemService:1'
"$reg" set "$key" KELTargetID multi_sz '{A}' '{B}'
[[ $("$reg" query "$key" searchinterval) == 'searchinterval REG_DWORD 0x1388' ]] || fail dword
[[ $("$reg" query "$key" AcceptMax) == 'AcceptMax REG_DWORD 0x64' ]] || fail hex dword
[[ $("$reg" query "$key" SearchType) == 'SearchType REG_SZ urn:schemas-norva-com:service:MDRX-TAVOxaSystemService:1' ]] ||
  fail string
[[ $("$reg" query "$key" KELTargetID) == 'KELTargetID REG_MULTI_SZ {A}\0{B}' ]] || fail multi-string
"$reg" delete "$key" AcceptMax
if "$reg" query "$key" AcceptMax; then fail "deleted value still there"; fi
"$reg" query "$key" SearchInterval >/dev/null || fail "other value lost"
"$reg" delete "$key"
if "$reg" query "$key" SearchInterval; then fail "deleted key still there"; fi
if "$reg" set "$key" X dword 4294967296 2>/dev/null; then fail "dword out of range taken"; fi
if "$reg" set 'HKXX\SOFTWARE' X dword 1 2>/dev/null; then fail "unknown root taken"; fi

# Without a session file: the services' session only, then the console user's.
[[ $("$sessions" list) == $'0\t4\tServices\t\t\t' ]] || fail "no console user"
[[ $(OXW_CONSOLE_USER=alice "$sessions" list | cut -f1-4) == $'0\t4\tServices\t\n1\t0\tConsole\talice' ]] ||
  fail "console user"
"$sessions" add 3 active RDP-Tcp#1 bob OFFICE laptop
"$sessions" add 2 disconnected Console carol
[[ $("$sessions" list) == $'0\t4\tServices\t\t\t\n2\t4\tConsole\tcarol\t\t\n3\t0\tRDP-Tcp#1\tbob\tOFFICE\tlaptop' ]] ||
  fail "added sessions"
"$sessions" add 3 idle RDP-Tcp#1 bob
"$sessions" remove 2
[[ $("$sessions" list) == $'0\t4\tServices\t\t\t\n3\t5\tRDP-Tcp#1\tbob\t\t' ]] || fail "replaced and removed"
if "$sessions" add x active Console 2>/dev/null; then fail "bad id taken"; fi
"$sessions" clear
[[ $("$sessions" list) == $'0\t4\tServices\t\t\t' ]] || fail "cleared"
echo PASS
