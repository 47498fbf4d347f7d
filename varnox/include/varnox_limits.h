// SPDX-License-Identifier: MIT
/*
 * The ranges of the issuing request's fields. An amount, unit price or invoice total beyond them, or a
 * quantity beyond its field, is refused by the library (result 0, nothing sent); entry forms use the same
 * limits to refuse such values where they are typed.
 */
#ifndef VARNOX_LIMITS_H
#define VARNOX_LIMITS_H

/* Amounts, unit prices and the invoice total travel as unsigned 32-bit counts of fen: 42 949 672.95 yuan. */
#define VARNOX_MAX_AMOUNT_FEN 4294967295ULL
/* A quantity with unit price travels as quantity x 10^d in 24 bits (d = its number of decimals). */
#define VARNOX_MAX_SCALED_QUANTITY 16777215ULL
/* A quantity without unit price travels as quantity x 100 in 32 bits. */
#define VARNOX_MAX_QUANTITY_HUNDREDTHS 4294967295ULL

#endif
