#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/<target>/ from the cases the tests check, in each
target's input layout (see README.md). Run it again after changing a layout; commit its output."""
import hashlib
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunks(stream, *lengths):
    """The split layout: a count byte, one length byte per split, then the stream."""
    return bytes([len(lengths)]) + bytes(lengths) + stream


def combo(text, index):
    data = text.encode()
    return bytes([len(data)]) + data + struct.pack("<i", index)


def selections(power, channel, rate, length, baud, ident):
    return b"".join(combo(t, i) for t, i in (power, channel, rate, length, baud)) + ident


def device(com, manufacturer, product):
    present = (1 if manufacturer is not None else 0) | (2 if product is not None else 0)
    m = (manufacturer or "").encode() if isinstance(manufacturer, str) or manufacturer is None \
        else manufacturer
    p = (product or "").encode() if isinstance(product, str) or product is None else product
    return struct.pack("<H", com - 1) + bytes([present, len(m)]) + m + p


long127 = b"7" * 127
long128 = b"8" * 128
junk = bytes(range(1, 256)).replace(b"\t", b"")

SEEDS = {
    "fuzz_settings_file": [
        b"PORT\t2\r\nPARITY\t1\r\nBAUD\t3\r\nDATABIT\t0\r\nSTOPBIT\t1\r\nFLOW\t3\r\n",
        b"FLOW\t2\n# comment\nBAUD\t6\nPORT\t11\n",
        b"",
        b"BAUD\t4\n",
        b"baud\t3\n",
        b"PORT 3\n",
        b"PORT \t3\n",
        b" PORT\t3\n",
        b"PORT\t1\nPORT\t7\n",
        b"BAUD\t-3\nDATABIT\t-1\nPORT\t-5\n",
        b"BAUD\tx\n",
        b"BAUD\t\n",
        b"FLOW\t2 and more\n",
        b"FLOW\t2\r\n",
        b"BAUD\t \t+12\n",
        b"PARITY\t3\tx\n",
        b"BAUD\t12\n",
        b"PORT\t99999999999999999999\n",
        b"PORT\t-99999999999999999999\n",
        b"PORT\t" + long127 + b"\n",
        b"PORT\t" + long128 + b"\nPORT\t4\n",
        b"x" * 510 + b"PORT\t6\n",
        b"x" * 509 + b"PORT\t6\n",
        b"PORT\t5\x009\n",
        b"PO\x00RT\t5\n",
        junk + b"\nPORT\t3\n",
        b"PORT\t253\r\nPARITY\t4\r\nBAUD\t10\r\nDATABIT\t1\r\nSTOPBIT\t1\r\nFLOW\t3\r\n",
    ],
    "fuzz_receive_text": [
        chunks(b"OK\r\n"),
        chunks(b"a\nb\n"),
        chunks(b"a\rb"),
        chunks(b"a\n\rb"),
        chunks(b"\r\r"),
        chunks(b"MO\x00D ok"),
        chunks(b"\x01\x7f"),
        chunks(b"\xb0\xa1\r\n"),
        chunks(b"C:\\"),
        chunks(b"\xc6\x52"),
        chunks(b"A\xb0\xa1B", 2),
        chunks(b"xxMOD", 4),
        chunks(b"MOD", 1),
        chunks(b"MO\nD", 2),
        chunks(b"mod"),
        chunks(b"MOD OK PW03\r\n", 0, 0, 5),
        chunks(b"\xb0MOD", 1),
        chunks(b"\xb0\rX", 1),
        chunks(b"MOD ERR ??\r\nORBEXPWnn  RF output power    00-03\r\n", 7, 9, 11),
    ],
    "fuzz_command_builder": [
        selections(("  0dBm", 3), ("00", 0), ("250kbps(00)", 0), ("01", 0), ("115,200 bps", 7),
                   b"RF"),
        selections(("", -1), ("", -1), ("", -1), ("", -1), ("", -1), b""),
        selections(("-20dBm", 0), ("85", 85), ("1Mbps(01)", 1), ("26", 25), ("230,400 bps", 8),
                   b"ab"),
        selections(("x", 2), ("85", 86), ("1Mbps(01)", -1), ("26", 26), ("230,400 bps", 9),
                   b"abc"),
        selections(("  0dBm", 3), ("00", 0), ("250kbps(00)", 0), ("01", 0), ("115,200 bps", 7),
                   b"\xb0\xa1"),
        selections(("가", 3), ("00", 2147483647), ("", 0), ("01", -2147483648), ("bps", 7),
                   b"a\x00"),
        selections(("  0dBm", 3), ("00", 0), ("250kbps(00)", 0), ("01", 0), ("115,200 bps", 7),
                   b"\r\n"),
        selections(("  0dBm", 3), ("00", 0), ("250kbps(00)", 0), ("01", 0), ("115,200 bps", 7),
                   b"%s"),
    ],
    "fuzz_device_names": [
        device(33, "FTDI", "FT232R USB UART"),
        device(34, None, None),
        device(33, "Prolific", "Prolific USB-Serial Controller"),
        device(1, "Arduino LLC", "Leonardo"),
        device(3, "큐비텍", "직렬 변환기"),
        device(33, "STMicroelectronics", "USB Virtual COM Port"),
        device(33, "ELECOM", "USB-Serial Converter"),
        device(5, "Acme", "COM2 cable"),
        device(33, "Acme", "(COM1)"),
        device(254, "COMCOM", "COMx"),
        device(33, "Telecom", "Com Port"),
        device(2, "큐비텍", "USB COM 포트"),
        device(33, "Acme", "Serial \u202e)1MOC( tropt\u202c"),
        device(33, "\u2067Acme\u2069\u200e", "Ser\u200bial\u200d \ufeffPort\u00ad"),
        device(33, "Acme", "Port\U000e0041\U000e007f"),
        device(33, "Acme", "C\u200bOM Port"),
        device(33, "Acme", b"C\x01OM Port"),
        device(12, "Maker", b"\xff\xfe bad \xc3 utf-8\r\n\x00x"),
        device(200, "M" * 255, "P" * 600),
    ],
    "fuzz_simulated_module": [
        chunks(b"ORBEXSS00\n"),
        chunks(b"ORBEXPW03\nORBEXCH00\nORBEXDR00\nORBEXIDRF\nORBEXLL01\nORBEXBD07\n", 10, 10),
        chunks(b"ORBEXPW00\n"),
        chunks(b"ORBEXPW04\n"),
        chunks(b"ORBEXCH85\nORBEXCH86\n"),
        chunks(b"ORBEXDR01\nORBEXDR02\n"),
        chunks(b"ORBEXLL00\nORBEXLL26\nORBEXLL27\n"),
        chunks(b"ORBEXBD00\nORBEXBD09\n"),
        chunks(b"ORBEXCH1A\nORBEXPW-1\n"),
        chunks(b"ORBEXIDab\n"),
        chunks(b"ORBEXID\xb0\xa1\n", 8),
        chunks(b"ORBEXID  \n"),
        chunks(b"ORBEXID\xff\x01\n"),
        chunks(b"ORBEXID\xb0\x30\n"),
        chunks(b"ORBEXPW00\nORBEXIDxy\nORBEXBD02\nORBEXFF00\nORBEXSS00\n"),
        chunks(b"ORBEXPW00\nORBEXFF01\n"),
        chunks(b"ORBEXSS01\n"),
        chunks(b"ORBEXPW02\n\rORBEXSS00\n\r", 10),
        chunks(b"ORBEXDR01\r\n"),
        chunks(b"ORB\rEXLL0\r5\n", 3, 4),
        chunks(b"\n\r\n\n\r\r\n"),
        chunks(b"ORBEXPW00"),
        chunks(b"hello\norbexpw00\nORBEXZZ00\nORBEXpw00\n"),
        chunks(b"ORBEXPW000\nORBEXPW0\n"),
        chunks(b"ORBEXPW\x0000\n\x00\x00\x00\n"),
        chunks(b"ORBEXPW\xfe\xfd\n"),
        chunks(b"ORBEXHH00\n", 5),
        chunks(b"A" * 64 + b"\n" + b"B" * 65 + b"\nORBEXSS00\n", 60, 10),
    ],
}


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        for seed in seeds:
            name = hashlib.sha1(seed).hexdigest()
            with open(os.path.join(folder, name), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
