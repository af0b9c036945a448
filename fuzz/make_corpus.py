#!/usr/bin/env python3
"""Writes the seed corpus of both fuzz targets: real frames and real variable definitions in
the byte-script form the targets read (see byte_script.h, harness.h and each target's head).
Run from anywhere; rewrites fuzz/corpus/<target>/."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def frame(*body):
    body = bytes(body)
    return body + crc16(body)


def header(flags=4, limit=125, station=1, retries=2, link=0, tag=7):
    return bytes([flags, limit, station, retries & 0xFF, link, tag])


def bit_text(word, bit):  # text kind 0: "W.B"
    return bytes([word >> 8, word & 0xFF, bit])


def num_text(value):  # text kind 1: decimal, below 8192
    return bytes([0x40 | (value >> 8), value & 0xFF])


def count(value):
    return bytes([value]) if value < 0xF0 else bytes([0xFB]) + struct.pack(">H", value)


def values(data):
    return bytes([len(data)]) + bytes(data)


def var(requester=0, request=0, access=0, link=0, area=3, address=0, station=1, n=1, data=b""):
    return (struct.pack(">bBBB", requester, request, access, link) + bytes([area]) +
            struct.pack(">h", address) + bytes([station]) + count(n) + values(data))


class Replies:
    @staticmethod
    def rebuild(*defs):  # defs: (area, station, text bytes, length)
        out = bytes([0, len(defs)])
        for area, station, text, length in defs:
            out += bytes([area, station]) + text + count(length)
        return out

    @staticmethod
    def exchange(mode, seed=0, fields=b""):
        return bytes([5, mode]) + struct.pack(">H", seed) + fields

    @staticmethod
    def raw(reply):
        return Replies.exchange(1, 0, bytes([len(reply)]) + reply)

    @staticmethod
    def burst(n, seed=0x1234):
        return bytes([6, n - 1]) + struct.pack(">H", seed)

    @staticmethod
    def get(area, text, n, station=1, prefill=0):
        return bytes([7, area]) + text + bytes([station]) + count(n) + bytes([prefill])

    @staticmethod
    def set(area, text, data, n, station=1, requester=0, request=1):
        return bytes([2, area]) + text + bytes([station]) + values(data) + count(n) + \
            struct.pack(">bB", requester, request)

    @staticmethod
    def once(text, v, mode=0):
        return bytes([3]) + text + v + bytes([mode])


R = Replies
replies = {
    "poll_holding_and_coils": header() + R.rebuild((3, 1, num_text(0), 10), (1, 1, bit_text(0, 0), 16))
    + R.burst(8) + R.get(3, num_text(0), 10) + R.get(1, bit_text(0, 0), 16),
    # 01 03 04 00 0A 00 0B: two holding registers, 10 and 11, from station 1.
    "read_reply_frame": header() + R.rebuild((3, 1, num_text(0), 2))
    + R.raw(frame(0x01, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x0B)) + R.get(3, num_text(0), 2),
    # Coils 0..15 of station 1: 01 01 02 CD 01.
    "coil_reply_frame": header() + R.rebuild((1, 1, bit_text(0, 0), 16))
    + R.raw(frame(0x01, 0x01, 0x02, 0xCD, 0x01)) + R.get(1, bit_text(0, 0), 16),
    "bad_crc_frame": header() + R.rebuild((3, 1, num_text(0), 2))
    + R.raw(bytes([0x01, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x00])) + R.get(3, num_text(0), 2),
    # Exception reply 01 83 02 to a read, then silence until the retry limit is passed.
    "exception_then_silence": header(retries=1) + R.rebuild((3, 1, num_text(100), 3))
    + R.raw(frame(0x01, 0x83, 0x02)) + R.exchange(0) + R.exchange(0) + R.burst(2),
    "write_registers_echo": header() + R.rebuild((3, 1, num_text(20), 2))
    + R.set(3, num_text(20), [0x34, 0x12, 0x78, 0x56], 2) + R.exchange(3)
    + R.raw(frame(0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78)) + R.get(3, num_text(20), 2),
    "write_coil_echo": header() + R.set(1, bit_text(1, 5), [1], 1) + R.raw(frame(0x01, 0x05, 0x00, 0x0D, 0xFF, 0x00))
    + R.get(1, bit_text(1, 5), 1),
    "once_read_split": header(limit=4) + R.once(bit_text(2, 3), var(3, 9, 0, 0, 1, 0, 1, 40)) + R.burst(6)
    + R.get(1, bit_text(2, 3), 40),
    "cache_only_write": header(flags=0) + R.set(4, num_text(6), [0xFE, 0xFF], 1) + R.get(4, num_text(6), 1),
    "relay_mode": header(flags=6) + R.rebuild((3, 1, num_text(0), 4)) + R.set(3, num_text(0), [1, 0], 1)
    + R.burst(4) + R.get(3, num_text(0), 4),
    "multi_station": header(flags=5) + R.rebuild((3, 1, num_text(0), 2), (3, 2, num_text(0), 2), (1, 2, bit_text(0, 3), 5))
    + R.burst(6) + R.get(3, num_text(0), 2, station=2),
    "broadcast": header(station=0) + R.rebuild((3, 0, num_text(0), 2)) + R.set(3, num_text(0), [5, 0], 1)
    + R.exchange(0) + R.exchange(0) + R.get(3, num_text(0), 1),
    "other_link": header(link=3) + bytes([1]) + var(0, 0, 0, 9, 3, 0, 1, 2) + R.burst(3) + R.get(3, num_text(0), 2),
}


class Host:
    @staticmethod
    def rebuild(*defs):  # None for a null entry
        out = bytes([0, len(defs)])
        for d in defs:
            if d is None:
                out += b"\x01"
            else:
                area, station, text, length = d
                out += b"\x00" + bytes([area, station]) + text + count(length)
        return out

    @staticmethod
    def once(text, v, mode=0, null=0):
        return bytes([2, null]) + text + v + bytes([mode])

    @staticmethod
    def set(area, text, data, n, station=1):
        return bytes([4, area]) + text + struct.pack(">i", station) + values(data) + count(n) + b"\x00\x01"

    @staticmethod
    def get(area, text, n, station=1, prefill=4):
        return bytes([5, area]) + text + struct.pack(">i", station) + count(n) + bytes([prefill])

    @staticmethod
    def text(area, text):
        return bytes([6, area]) + text


H = Host
host_calls = {
    "blocks_merge_words": header(limit=100) + H.rebuild((3, 1, num_text(0), 4), (3, 1, num_text(10), 4), None, (4, 1, num_text(0), 101)),
    "blocks_bits": header(limit=64) + H.rebuild((1, 1, bit_text(0, 3), 5), (1, 1, bit_text(0, 0), 16), (1, 1, bit_text(75, 0), 8), (0, 1, bit_text(0, 3), 6)),
    "blocks_multi_station": header(flags=5, limit=64) + H.rebuild((1, 1, bit_text(0, 3), 5), (1, 2, bit_text(0, 3), 5), (3, 255, num_text(0), 2), (4, 0, num_text(0), 2), (7, 3, num_text(4), 9)),
    "once_pieces": header(limit=32) + H.once(bit_text(0, 0), var(1, 1, 0, 0, 1, 0, 1, 0xFB)) + H.once(num_text(100), var(1, 2, 0, 0, 3, 0, 1, 150))
    + H.once(num_text(100), var(1, 2, 0, 0, 3, 0, 1, 150)) + H.once(bit_text(0, 0), var(1, 3, 0, 0, 1, 0, 1, 0), mode=1),
    "set_registers_split": header(limit=2) + H.set(3, num_text(100), list(range(10)), 5) + H.get(3, num_text(100), 5)
    + bytes([8, 3, 0, 0]) + H.get(3, num_text(100), 5),
    "set_coils_cache_only": header(flags=0) + H.set(1, bit_text(0, 5), [1, 0, 1], 3) + H.get(1, bit_text(0, 5), 3),
    "fill_queues": header() + bytes([10, 0xFF, 11, 0xFF]) + bytes([3, 0]) + var(0, 0, 1, 0, 3, 0, 1, 1, b"\x01\x02") + b"\x01",
    "address_texts": header() + H.text(1, bit_text(2, 3)) + H.text(1, num_text(19)) + H.text(3, num_text(11))
    + H.text(1, bytes([0xC0 | 11])) + H.text(0, bytes([0xC0 | 9])) + H.text(0xF8, num_text(5)),
    "no_settings": header() + bytes([9]) + var() + H.get(3, num_text(0), 1),
    "limits_at_the_edges": bytes([4, 0xF0, 1, 0, 0, 0]) + H.rebuild((3, 1, num_text(0), 0xF7)) + bytes([7, 2, 0xFA])
    + H.rebuild((1, 1, bit_text(0, 1), 0xF4)) + bytes([7, 2, 0xF9]) + H.set(3, num_text(0), [1, 2], 0xF9),
}

for target, seeds in (("fuzz_replies", replies), ("fuzz_host_calls", host_calls)):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print(f"{target}: {len(seeds)} seeds")
