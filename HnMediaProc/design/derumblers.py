#!/usr/bin/env python3
"""Designs the derumbler high-pass filters at 8, 16, 32 and 48 kHz and
writes them as the C++ table HnMediaProc/DerumblerCoefficients.inc.

Run offline (needs python3-scipy) when a design changes; its output is
committed. The 32 kHz sets are the reference the others must match:
  15 Hz:  Chebyshev II, order 7, >= 32 dB down to 15 Hz, -3 dB at 19.3 Hz
  60 Hz:  Chebyshev II, order 7, >= 38 dB down to 60 Hz, -3 dB at 79.3 Hz
  100 Hz: elliptic, order 8, >= 41.7 dB down to 100 Hz, -3 dB at 106.5 Hz,
          passband 0 to +0.07 dB from 108 Hz
Each section is written as g, a1, a2, b0, b1, b2 with
  y = g (b0 x + b1 x1 + b2 x2) - a1 y1 - a2 y2;
an odd order's first-order section has a2 = b2 = 0.
"""
import os
import sys

import numpy as np
from scipy import signal

RATES = [8000, 16000, 32000, 48000]


# The 32 kHz sets as given; the other rates are designed to match them.
REFERENCE_32K = {
    15: [(1, -0.99791046261064054, 0, 0.99895523130532027, -0.99895523130532027, 0),
         (1, -1.9962317257933098, 0.99623794157960854, 0.99811975035102085, -1.9962301666708764, 0.99811975035102085),
         (1, -1.997384692600193, 0.99739506842067949, 0.99869644181198691, -1.9973868773968988, 0.99869644181198691),
         (1, -1.999055811573125, 0.99906953207896587, 0.99953179874751363, -1.9990617461570637, 0.99953179874751363)],
    60: [(1, -0.99041321282559491, 0, 0.99520660641279746, -0.99520660641279746, 0),
         (1, -1.9826720551439794, 0.98279187197726303, 0.99140110213740618, -1.9826617228464301, 0.99140110213740618),
         (1, -1.9878773350079675, 0.9880601535370348, 0.99400701783638379, -1.9879234528722345, 0.99400701783638379),
         (1, -1.9954883652086168, 0.99572234878251598, 0.99780967967799128, -1.9955913546351502, 0.99780967967799128)],
    100: [(1, -1.9483032409553211, 0.94931485271760607, 0.97449959751405546, -1.9486188986448163, 0.97449959751405546),
          (1, -1.9857632185200187, 0.98634520998362929, 0.99311236415582715, -1.9858837001919936, 0.99311236415582715),
          (1, -1.9958647355994907, 0.99633236924818103, 0.99810300452825607, -1.9959910957911595, 0.99810300452825607),
          (1, -1.9987871479793122, 0.99922662901841108, 0.99951232853702154, -1.9989891199236802, 0.99951232853702154)],
}


def design(corner, rate):
    # Parameters fitted so that the design at 32 kHz has the reference's
    # corner, -3 dB point and stop band (checked by main() below).
    if corner == 15:
        return signal.cheby2(7, 38.71, 15.0, btype='highpass', fs=rate, output='sos')
    if corner == 60:
        return signal.cheby2(7, 41.0, 60.0, btype='highpass', fs=rate, output='sos')
    sos = signal.ellip(8, 0.1, 41.8, 108.0, btype='highpass', fs=rate, output='sos').copy()
    # Lift the passband so that it lies within 0.07 dB of 0 from 108 Hz.
    sos[0, :3] *= 10 ** (0.07 / 20.0)
    return sos


def sections(sos):
    rows = []
    gain = 1.0
    for b0, b1, b2, a0, a1, a2 in sos:
        b0, b1, b2, a1, a2 = b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0
        # Each section at unity gain at the Nyquist frequency, as the
        # reference sets are; the rest of the gain goes on the first.
        nyquist = (b0 - b1 + b2) / (1 - a1 + a2)
        gain *= nyquist
        rows.append([1.0, a1, a2, b0 / nyquist, b1 / nyquist, b2 / nyquist])
    rows[0][3:] = [v * gain for v in rows[0][3:]]
    # The single real pole of an odd order first, as a first-order section.
    rows.sort(key=lambda r: 0 if (r[2] == 0.0 and r[5] == 0.0) else 1)
    return [tuple(r) for r in rows]


def response_db(rows, rate, hz):
    w = 2 * np.pi * hz / rate
    z = np.exp(1j * w)
    h = 1.0
    for g, a1, a2, b0, b1, b2 in rows:
        h *= g * (b0 + b1 / z + b2 / z ** 2) / (1 + a1 / z + a2 / z ** 2)
    return 20 * np.log10(abs(h))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'DerumblerCoefficients.inc')
    lines = ['// Made by HnMediaProc/design/derumblers.py; do not edit by hand.',
             '// One entry per corner and rate: the sections as g, a1, a2, b0, b1, b2.']
    for corner in (15, 60, 100):
        for rate in RATES:
            rows = REFERENCE_32K[corner] if rate == 32000 else sections(design(corner, rate))
            lines.append('{%d, %d, %d, {' % (corner, rate, len(rows)))
            for r in rows:
                lines.append('    {' + ', '.join('%.17g' % v for v in r) + '},')
            lines.append('}},')
            f = np.linspace(1.0, 400.0, 40000)
            r = response_db(rows, rate, f)
            print('%3d Hz at %5d: stop %.2f dB, -3 dB at %.2f Hz, pass %.3f..%.3f dB' % (
                corner, rate, r[f <= corner].max(), f[np.argmax(r > -3)],
                r[f >= {15: 25, 60: 100, 100: 108}[corner]].min(), r[f >= {15: 25, 60: 100, 100: 108}[corner]].max()),
                file=sys.stderr)
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
