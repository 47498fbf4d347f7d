#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks a device against a talvane database invoice for invoice.

    soak_check.py STATE_JSON DATABASE

STATE_JSON is devsim's answer to `state` (a leading "ok " is skipped), DATABASE the SQLite file. Every invoice
the device sealed must be in tb_bill exactly once with the same number, code, amount, status (normal 1, returned
normal 4, return 2, void 3), tax-control code and, for a return, the number it reverses; tb_bill holds nothing
else, and the staging tables are empty. Prints the counts; exits 1 with the list of differences.
"""
import json
import sqlite3
import sys

STATUS_NAMES = {1: "normal", 4: "normal, returned", 2: "return", 3: "void"}


def device_invoices(state):
    out = {}
    for inv in state.get("invoices", []):
        key = (inv["code"], "%08d" % inv["no"])
        kind = inv.get("kind", 1)
        status = 4 if kind == 1 and inv.get("returned") else kind
        water = "" if kind == 3 else "%010d%010d" % (inv.get("waterHigh", 0), inv.get("waterLow", 0))
        former = "%08d" % inv["former"] if kind == 2 else ""
        out[key] = {"status": status, "amount": abs(inv.get("total", 0)), "water": water, "former": former}
    return out


def database_invoices(db, differences):
    out = {}
    for invno, invcode, netprice, status, watercode, ordinvno in db.execute(
            "select invno, invcode, netprice, status, watercode, ordinvno from tb_bill"):
        key = (invcode or "", invno or "")
        if key in out:
            differences.append("%s %s: stored more than once" % key)
            continue
        out[key] = {"status": status, "amount": abs(netprice or 0),
                    "water": "" if status == 3 else (watercode or "").strip(),
                    "former": (ordinvno or "").strip() if status == 2 else ""}
    return out


def compare(device, stored, differences):
    for key in sorted(device):
        if key not in stored:
            differences.append("%s %s: sealed by the device (%s) but not in tb_bill"
                               % (key + (STATUS_NAMES[device[key]["status"]],)))
            continue
        for field in ("status", "amount", "water", "former"):
            if device[key][field] != stored[key][field]:
                differences.append("%s %s: %s is %r on the device, %r in tb_bill"
                                   % (key + (field, device[key][field], stored[key][field])))
    for key in sorted(set(stored) - set(device)):
        differences.append("%s %s: in tb_bill but never sealed by the device" % key)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8", errors="replace") as f:
        text = f.read()
    state = json.loads(text[text.index("{"):])
    db = sqlite3.connect(argv[2])
    differences = []
    device = device_invoices(state)
    stored = database_invoices(db, differences)
    compare(device, stored, differences)
    for table in ("tb_billtemp", "tb_bill_itemtemp", "tb_bill_shoptemp"):
        left = db.execute("select count(*) from %s" % table).fetchone()[0]
        if left:
            differences.append("%s holds %d rows after the run" % (table, left))

    kinds = [d["status"] for d in device.values()]
    print("device: %d invoices sealed: %d normal (%d of them returned), %d returns, %d voids; %d declarations"
          % (len(kinds), kinds.count(1) + kinds.count(4), kinds.count(4), kinds.count(2), kinds.count(3),
             len(state.get("declarations", []))))
    print("database: %d rows in tb_bill" % len(stored))
    if differences:
        print("%d differences:" % len(differences))
        for d in differences:
            print("  " + d)
        return 1
    print("device and database agree invoice for invoice")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
