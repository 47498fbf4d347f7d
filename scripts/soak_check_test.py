#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The soak's check of a device against a database: an agreeing pair passes, and each kind of disagreement
fails with its own line."""
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "soak_check.py")
CODE = "11000613200000000001"
COLUMNS = "invno, netprice, capprice, opentime, oprator, paymode, status, ordinvno, reserve, guestname, itemcount, " \
          "invcode, watercode"


def device_invoice(no, kind=1, total=1000, former=0, returned=False, high=123, low=456):
    return {"code": CODE, "no": no, "kind": kind, "total": total, "former": former, "returned": returned,
            "waterHigh": high, "waterLow": low}


def row(no, status=1, netprice=1000, ordinvno=" ", watercode="00000001230000000456"):
    return ("%08d" % no, netprice, "", "", "", "", status, ordinvno, " ", "", 1, CODE, watercode)


# A normal invoice returned by the next one, a void, and a plain normal invoice: as devsim and talvane keep them.
DEVICE = [device_invoice(1, returned=True), device_invoice(2, kind=2, former=1), device_invoice(3, kind=3, total=0),
          device_invoice(4, total=250)]
ROWS = [row(1, status=4), row(2, status=2, ordinvno="00000001"), row(3, status=3, netprice=0, watercode=""),
        row(4, netprice=250)]


class SoakCheck(unittest.TestCase):
    def run_check(self, device, rows, staged=0):
        with tempfile.TemporaryDirectory() as folder:
            state = os.path.join(folder, "state.json")
            with open(state, "w", encoding="utf-8") as f:
                f.write("ok " + json.dumps({"invoices": device, "declarations": [{}]}))
            db_path = os.path.join(folder, "talvane.db")
            db = sqlite3.connect(db_path)
            for table in ("tb_bill", "tb_billtemp"):
                db.execute("create table %s (%s)" % (table, COLUMNS))
            for table in ("tb_bill_itemtemp", "tb_bill_shoptemp"):
                db.execute("create table %s (invno)" % table)
            db.executemany("insert into tb_bill values (%s)" % ",".join("?" * 13), rows)
            for _ in range(staged):
                db.execute("insert into tb_billtemp values (%s)" % ",".join("?" * 13), row(5))
            db.commit()
            db.close()
            done = subprocess.run([sys.executable, CHECK, state, db_path], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_agreeing_records_pass_and_are_counted(self):
        code, out = self.run_check(DEVICE, ROWS)
        self.assertEqual(code, 0, out)
        self.assertIn("4 invoices sealed: 2 normal (1 of them returned), 1 returns, 1 voids; 1 declarations", out)

    def test_each_disagreement_fails_with_its_line(self):
        cases = [
            ("a sealed invoice missing", DEVICE, ROWS[:3], 0, "00000004: sealed by the device (normal) but not"),
            ("a row the device never sealed", DEVICE, ROWS + [row(9)], 0, "00000009: in tb_bill but never sealed"),
            ("a row stored twice", DEVICE, ROWS + [row(4, netprice=250)], 0, "00000004: stored more than once"),
            ("the returned mark on the wrong side", DEVICE, [row(1)] + ROWS[1:], 0, "status is 4 on the device, 1"),
            ("another amount", DEVICE, ROWS[:3] + [row(4, netprice=251)], 0, "amount is 250 on the device, 251"),
            ("another tax-control code", DEVICE, ROWS[:3] + [row(4, netprice=250, watercode="1")], 0,
             "00000004: water is"),
            ("a return naming another invoice", DEVICE, [ROWS[0], row(2, status=2, ordinvno="00000004")] + ROWS[2:],
             0, "00000002: former is '00000001' on the device, '00000004'"),
            ("a staged invoice left", DEVICE, ROWS, 1, "tb_billtemp holds 1 rows"),
        ]
        for what, device, rows, staged, expected in cases:
            with self.subTest(what):
                code, out = self.run_check(device, rows, staged)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)
                self.assertIn("1 differences:", out)


if __name__ == "__main__":
    unittest.main()
