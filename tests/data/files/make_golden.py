#!/usr/bin/env python3
"""Builds the golden script files of tests/script from the byte layouts alone.

Every unspecified byte is filled with junk (0xA5) so that the readers are shown to
ignore it; each file has a .mask beside it: 1 for a byte whose value the format fixes,
0 for an unspecified one. Run it from this folder; the C++ tests build the same tree
(golden_tree() in the tests) and compare.
"""
import struct

JUNK = 0xA5
EXPORT_BASE = 12345


class Rec:
    def __init__(self, size):
        self.b = bytearray([JUNK] * size)
        self.m = bytearray(size)

    def put(self, off, data):
        self.b[off:off + len(data)] = data
        self.m[off:off + len(data)] = b"\x01" * len(data)

    def u8(self, off, v): self.put(off, bytes([v]))
    def i32(self, off, v): self.put(off, struct.pack("<i", v))
    def f64(self, off, v): self.put(off, struct.pack("<d", v))

    def string(self, off, text, room):
        data = text.encode("latin-1")[:room]
        self.put(off, bytes([len(data)]) + data)  # bytes past the length are unspecified


# ---- the tree: (position, kind, fields) of every written node ----
VARS = {
    0: dict(activo=1, nvar=12, nombre="GEAR", link=5, desc="gear lamp", valori=1, valori_b=1,
            varl="", longitud=0, device=2, entrada=33, tipo="", digito1=0, cifras=0,
            aceleracion=0, posi=0, posc=0, posd=0,
            text="Var 0012, Name GEAR, Link VARDO_OUT, Device 2, Output 33 // gear lamp"),
    6: dict(activo=1, nvar=-20, nombre="HOT", link=2, desc="", valori=0, valori_b=0,
            varl="$0BC0", longitud=2, device=0, entrada=0, tipo="1", digito1=3, cifras=4,
            aceleracion=5, posi=-6, posc=7, posd=8, text="Var 0020 STATIC"),
    9: dict(activo=1, nvar=9999, nombre="ABCDEFGHIJKLMN", link=23, desc="d" * 40, valori=-7,
            valori_b=1, varl="", longitud=0, device=1, entrada=127, tipo="X", digito1=0,
            cifras=0, aceleracion=0, posi=100, posc=200, posd=300, text="Var 9999"),
}
LINES = {
    1: dict(padre=0, tipo=3, comments="hot", funcion=0, valor=(20.0, 5.0, 0.0, 0.0),
            vari=(3, 4, 0, 0), operador=3, text="IF V0020 > 5 // hot"),
    2: dict(padre=1, tipo=1, comments="", funcion=0, valor=(12.0, 1.5, 0.0, 0.0),
            vari=(3, 4, 0, 0), operador=0, text="V0012 = 1.5"),
    4: dict(padre=0, tipo=4, comments="", funcion=0, valor=(0.0, 0.0, 0.0, 0.0),
            vari=(0, 0, 0, 0), operador=0, text="ELSE"),
    5: dict(padre=4, tipo=2, comments="ramp", funcion=6, valor=(12.0, -3.25, 100.0, 10.0),
            vari=(3, 4, 4, 4), operador=0, text="V0012 = TIMER -3.25, 100, 10 // ramp"),
    10: dict(padre=9, tipo=5, comments="", funcion=0, valor=(9999.0, 7.0, 0.0, 0.0),
             vari=(3, 4, 0, 0), operador=0, text="CALL V9999, 7"),
}
ORDER = sorted(list(VARS) + list(LINES))


def var_image(r, off, v):
    r.u8(off + 0, v["activo"]); r.i32(off + 4, 0); r.i32(off + 8, v["nvar"])
    r.string(off + 12, v["nombre"], 14); r.i32(off + 28, v["link"])
    r.string(off + 32, v["desc"], 40); r.i32(off + 76, v["valori"]); r.u8(off + 80, v["valori_b"])
    r.string(off + 81, v["varl"], 20); r.i32(off + 104, v["longitud"]); r.i32(off + 108, v["device"])
    r.i32(off + 112, v["entrada"]); r.string(off + 116, v["tipo"], 2)
    for k, name in enumerate(["digito1", "cifras", "aceleracion", "posi", "posc", "posd"]):
        r.i32(off + 120 + 4 * k, v[name])


def var3_image(r, off, v):
    r.u8(off + 0, v["activo"]); r.i32(off + 4, 0); r.i32(off + 8, v["nvar"])
    r.string(off + 12, v["nombre"], 14); r.i32(off + 28, v["link"])
    r.string(off + 32, v["desc"], 40); r.i32(off + 76, v["valori"]); r.u8(off + 80, v["valori_b"])
    r.string(off + 81, v["varl"], 6); r.i32(off + 88, v["longitud"]); r.i32(off + 92, v["entrada"])
    r.string(off + 96, v["tipo"], 2)
    for k, name in enumerate(["digito1", "cifras", "aceleracion", "posi", "posc", "posd"]):
        r.i32(off + 100 + 4 * k, v[name])


def lin_image(r, off, l):
    r.u8(off + 0, 1); r.i32(off + 4, l["padre"]); r.i32(off + 8, l["tipo"])
    r.string(off + 12, l["comments"], 40); r.i32(off + 56, l["funcion"])
    for k in range(4):
        r.f64(off + 64 + 8 * k, l["valor"][k])
        r.i32(off + 96 + 4 * k, l["vari"][k])
    r.i32(off + 112, l["operador"])


def vxs(version3=False):
    out, mask = bytearray(), bytearray()
    for i in ORDER:
        r = Rec(376 if version3 else 400)
        r.u8(0, 3 if version3 else 5)
        r.i32(4, i)
        node = VARS.get(i) or LINES[i]
        r.string(8, node["text"], 120)
        if i in VARS:
            r.u8(129, 0)
            (var3_image if version3 else var_image)(r, 132, VARS[i])
        else:
            r.u8(129, 1)
            lin_image(r, 256 if version3 else 280, LINES[i])
        out += r.b; mask += r.m
    return out, mask


def converted():
    out, mask = bytearray(), bytearray()
    for i in ORDER:
        r = Rec(400)
        r.u8(0, 5)
        r.i32(4, i)
        node = VARS.get(i) or LINES[i]
        r.string(8, node["text"], 120)
        if i in VARS:
            v = dict(VARS[i]); v["device"] = 0; v["varl"] = v["varl"][:6]
            r.u8(129, 0); var_image(r, 132, v)
        else:
            r.u8(129, 1); lin_image(r, 280, LINES[i])
        out += r.b; mask += r.m
    return out, mask


# ---- the text cipher, from its description ----
def encrypt(key, plain):
    B = list(key.encode("latin-1")[:16])
    if 0 in B:
        B = B[:B.index(0)]
    B += [0] * (16 - len(B))
    st = dict(X=0, S=0, I=0, W=[0] * 8, R=0)

    def step():
        w = st["W"][st["I"]]
        st["X"] = (st["S"] + 0x4E35 * (st["X"] + st["I"]) + 0x015A * w) & 0xFFFF
        st["S"] = (0x015A * w) & 0xFFFF
        st["W"][st["I"]] = (0x4E35 * w + 1) & 0xFFFF
        st["R"] = st["W"][st["I"]] ^ st["X"]
        st["I"] += 1

    def assemble():
        st["W"][0] = B[0] * 256 + B[1]
        step(); K = st["R"]
        for j in range(1, 8):
            st["W"][j] = (B[2 * j] * 256 + B[2 * j + 1]) ^ st["W"][j - 1]
            step(); K ^= st["R"]
        st["I"] = 0
        return K

    out = ""
    for p in plain.encode("latin-1"):
        K = assemble()
        for k in range(16):
            B[k] ^= p
        c = (p ^ (K >> 8) ^ (K & 0xFF)) & 0xFF
        out += chr(ord("a") + (c >> 4)) + chr(ord("a") + (c & 15))
    return out


def value_text(v):
    return format(v, ".15g")


def vxc():
    out, mask = bytearray(), bytearray()
    key = None
    for i in ORDER:
        r = Rec(304)
        r.u8(0, 5)
        r.f64(8, float(i))
        if i in VARS:
            v = VARS[i]
            key = str(EXPORT_BASE + i)
            r.f64(16, 0.0)
            r.u8(24, v["activo"]); r.i32(28, 0)
            r.string(32, encrypt(key, str(v["nvar"]))[:10], 10)
            r.string(43, encrypt(key, v["nombre"])[:28], 28)
            r.i32(72, v["link"]); r.i32(76, v["valori"]); r.u8(80, v["valori_b"])
            r.string(81, encrypt(key, v["varl"])[:12], 12)
            r.i32(96, v["longitud"]); r.i32(100, v["device"]); r.i32(104, v["entrada"])
            r.string(108, v["tipo"], 2)
            for k, name in enumerate(["digito1", "cifras", "aceleracion", "posi", "posc", "posd"]):
                r.i32(112 + 4 * k, v[name])
        else:
            l = LINES[i]
            r.f64(16, 1.0)
            r.u8(136, 1); r.i32(140, l["padre"])
            r.f64(144, float(l["tipo"])); r.f64(152, float(l["funcion"]))
            r.string(160, encrypt(key, value_text(l["valor"][0]))[:40], 40)
            r.string(201, encrypt(key, value_text(l["valor"][1]))[:40], 40)
            r.f64(248, l["valor"][2]); r.f64(256, l["valor"][3])
            for k in range(4):
                r.f64(264 + 8 * k, float(l["vari"][k]))
            r.f64(296, float(l["operador"]))
        out += r.b; mask += r.m
    return out, mask


def write(name, pair, with_mask=True):
    data, mask = pair
    open(name, "wb").write(data)
    if with_mask:
        open(name + ".mask", "wb").write(mask)


if __name__ == "__main__":
    write("tree.vxs", vxs())
    write("tree_v3.vxs", vxs(version3=True), with_mask=False)
    write("tree_v3_converted.vxs", converted())
    write("tree.vxc", vxc())
