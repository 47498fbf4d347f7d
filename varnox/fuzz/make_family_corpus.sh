#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the corpus of the command-family fuzz targets from real answers: varnox-cli runs a session against a
# fresh devsim with the trace on, and every "OK" answer becomes an input of its family's target (first byte:
# the command's place in that target's table, then the answer's data).
#
#   varnox/fuzz/make_family_corpus.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$work"' EXIT
"$build/bin/devsim" --pty "$work/link" --control "$work/ctl" --state "$work/state.json" --fresh >/dev/null 2>&1 &
sim=$!
for _ in $(seq 50); do [[ -e "$work/link" ]] && break; sleep 0.1; done
VARNOX_COM9="$work/link" "$build/bin/varnox-cli" --port com9 --trace "$work/trace" >/dev/null 2>&1 <<'SCRIPT' || true
Begin_Init
set_timeCmd 2026-01-05 09:30
device_initCmd
User_Enter clerk
deliver_invoiceCmd
send_deliver_invCmd
input_invoiceCmd 1
get_machine_infCmd
get_user_infCmd
get_tax_infCmd
get_timeCmd
get_device_stateCmd
get_card_inv_infCmd
get_inv_vol_infCmd 1
Get_invCode
send_current_invCmd
make_normal_invoiceCmd_fuhe ACME 办公用品,2,1,20.00,10.00;纸,1,2,5.50,5.50
send_current_invCmd
make_normal_invoiceCmd_fuhe ACME 办公用品,3,1,30.00,10.00
Get_watercode
Get_Declare_Start
getDeclareEndDate
get_invdata_numberCmd 1 9
get_invdata_timeCmd 2026-01-01 2026-12-31
get_invdata_timeCmd_ceshi 2026-01-01 2026-12-31
get_diary_dataCmd 2026-01-01 2026-12-31
Get_AllTime
Get_Affair_Date 2026-01-01 2026-12-31
Get_UsrInfo
SCRIPT
python3 "$here/family_corpus.py" "$work/trace" "$out"
