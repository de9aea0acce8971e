# sessionlib: WAV, state blob and Ardour session helpers for the DAW suites.
# SPDX-License-Identifier: GPL-3.0-or-later
"""Helpers for the DAW acceptance tests: WAV reading and writing and levels,
the plug-in's state blob as hosts store it, and the edits to a saved Ardour
session that the tests need (audio regions, the session range, removing the
host's own copies of parameter values)."""

import base64
import math
import re
import struct
import xml.etree.ElementTree as ET
from array import array

# Ardour 7 stores audio time in superclock ticks.
SUPERCLOCK_RATE = 282240000


def read_wav(path):
    """Returns (sample_rate, [channel arrays]) of a 32-bit float or 16/24/32-bit PCM WAV."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, payload = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body, 0)
            if fmt[0] == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif cid == b"data":
            payload = body
        pos += 8 + size + (size & 1)
    if fmt is None or payload is None:
        raise ValueError(f"{path}: no fmt or data chunk")
    tag, channels, rate, _, _, bits = fmt
    if tag == 3 and bits == 32:
        samples = array("f")
        samples.frombytes(payload[: len(payload) // 4 * 4])
    elif tag == 1 and bits == 16:
        raw = array("h")
        raw.frombytes(payload[: len(payload) // 2 * 2])
        samples = array("f", (v / 32768.0 for v in raw))
    elif tag == 1 and bits == 32:
        raw = array("i")
        raw.frombytes(payload[: len(payload) // 4 * 4])
        samples = array("d", (v / 2147483648.0 for v in raw))
    elif tag == 1 and bits == 24:
        n = len(payload) // 3
        samples = array("f", (int.from_bytes(payload[3 * i:3 * i + 3], "little", signed=True) / 8388608.0
                              for i in range(n)))
    else:
        raise ValueError(f"{path}: unsupported format tag {tag}, {bits} bits")
    return rate, [samples[c::channels] for c in range(channels)]


def write_wav(path, rate, channels):
    """Writes equally long channels (sequences of floats) as a 32-bit float WAV."""
    frames = len(channels[0])
    data = array("f", (channels[c][i] for i in range(frames) for c in range(len(channels))))
    payload = data.tobytes()
    fmt = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(payload)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(payload)) + payload)


def rms_db(samples, start, end):
    """RMS level in dBFS of samples[start:end]; -inf for silence."""
    seg = samples[start:end]
    if len(seg) == 0:
        raise ValueError("empty segment")
    acc = math.fsum(float(v) * float(v) for v in seg)
    return -math.inf if acc == 0.0 else 10.0 * math.log10(acc / len(seg))


def peak_db(samples, start, end):
    seg = samples[start:end]
    p = max(abs(float(v)) for v in seg)
    return -math.inf if p == 0.0 else 20.0 * math.log10(p)


def juce_base64_decode(text):
    """Decodes the framework's own "size.chars" base-64 (MemoryBlock::toBase64Encoding):
    a 64-character alphabet starting with '.', bits packed least significant first."""
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    size_text, _, chars = text.partition(".")
    size = int(size_text)
    value = 0
    for i, c in enumerate(chars):
        value |= alphabet.index(c) << (6 * i)
    return value.to_bytes((len(chars) * 6 + 7) // 8, "little")[:size]


def juce_base64_encode(data):
    """The framework's own "size.chars" base-64 of bytes (juce_base64_decode's inverse)."""
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    value = int.from_bytes(data, "little")
    return f"{len(data)}." + "".join(alphabet[(value >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))


def params_from_blob(blob):
    """The parameter values in a ZEPH state blob (the framework's binary XML: 'VC2!',
    a 32-bit size, the XML text), found wherever the host's wrapper placed it."""
    at = blob.find(b"VC2!")
    if at < 0:
        raise ValueError("no plug-in state in the host's data")
    size = struct.unpack_from("<I", blob, at + 4)[0]
    root = ET.fromstring(blob[at + 8:at + 8 + size].rstrip(b"\0").decode("utf-8"))
    return {p.get("id"): float(p.get("value")) for p in root if p.get("id") is not None}


def zeph_processor(root):
    procs = [p for p in root.iter("Processor") if p.get("name") == "ZEPH" and p.get("type") in ("vst3", "lv2")]
    if len(procs) != 1:
        raise ValueError(f"expected one ZEPH processor in the session, found {len(procs)}")
    return procs[0]


def stored_plugin_params(session_dir, snapshot):
    """Decodes the state the host stored for ZEPH in a saved session."""
    root = ET.parse(f"{session_dir}/{snapshot}.ardour").getroot()
    proc = zeph_processor(root)
    if proc.get("type") == "vst3":
        chunk = proc.find("vst3/chunk")
        if chunk is None or not chunk.text:
            raise ValueError("the VST3 processor has no stored state")
        text = chunk.text.strip()
        return params_from_blob(base64.b64decode(text + "=" * (-len(text) % 4)))
    state_dir = proc.find("lv2").get("state-dir")
    with open(f"{session_dir}/plugins/{proc.get('id')}/{state_dir}/state.ttl", encoding="utf-8") as f:
        ttl = f.read()
    m = re.search(r'zeph:StateString>\s+"([^"]+)"', ttl)
    if not m:
        raise ValueError("the LV2 state holds no plug-in state string")
    return params_from_blob(juce_base64_decode(m.group(1)))


def add_audio(session_file, wav_names, rate, length):
    """Places mono files (already in the session's audiofiles folder) at the start of
    the session's single track, one file per track channel, and sets the session
    range to their length, as an import followed by a save would."""
    tree = ET.parse(session_file)
    root = tree.getroot()
    counter = int(root.get("id-counter"))

    def new_id():
        nonlocal counter
        counter += 1
        return str(counter)

    playlists = [p for p in root.find("Playlists") if p.get("type") == "audio"]
    if len(playlists) != 1:
        raise ValueError(f"expected one audio playlist, found {len(playlists)}")
    ticks = length * SUPERCLOCK_RATE // rate
    if ticks * rate != length * SUPERCLOCK_RATE:
        raise ValueError(f"{length} samples at {rate} Hz is not a whole number of ticks")

    sources = root.find("Sources")
    source_ids = []
    for name in wav_names:
        sid = new_id()
        ET.SubElement(sources, "Source", {"name": name, "type": "audio", "flags": "", "id": sid,
                                          "natural-position": "a0", "channel": "0", "origin": "", "gain": "1"})
        source_ids.append(sid)

    def region(whole_file):
        attrs = {"name": "signal", "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
                 "automatic": "0", "whole-file": "1" if whole_file else "0", "import": "1", "external": "0",
                 "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
                 "position-locked": "0", "valid-transients": "0", "start": "a0",
                 "length": f"a{ticks}@a0", "sync-position": "a0", "ancestral-start": "a0",
                 "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0", "tags": "",
                 "contents": "0", "envelope-active": "0", "default-fade-in": "0", "default-fade-out": "0",
                 "fade-in-active": "0", "fade-out-active": "0", "scale-amplitude": "1", "id": new_id(),
                 "type": "audio", "first-edit": "nothing", "channels": str(len(source_ids))}
        for i, sid in enumerate(source_ids):
            attrs[f"source-{i}"] = sid
            attrs[f"master-source-{i}"] = sid
        return attrs

    ET.SubElement(root.find("Regions"), "Region", region(True))
    ET.SubElement(playlists[0], "Region", region(False))

    locations = root.find("Locations")
    for loc in list(locations):
        if "IsSessionRange" in loc.get("flags", ""):
            locations.remove(loc)
    ET.SubElement(locations, "Location", {"id": new_id(), "name": "session", "start": "a0", "end": f"a{ticks}",
                                          "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})
    root.set("id-counter", str(counter + 1))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


# How Ardour names its controls of ZEPH's LV2 properties.
LV2_PROPERTY_CONTROL = "property-https://orvane.audio/plugins/zeph:"


def is_host_value(parent, child, proc):
    """Whether an element of ZEPH's processor in a saved session is a copy of a
    parameter value that the host keeps: a VST3 port value, the controllable of
    a VST3 parameter, or the controllable of an LV2 property when it holds a
    value (Ardour 7.3 and 8.12 save none for those)."""
    if child.tag == "Port" and parent.tag == "vst3":
        return True
    if child.tag != "Controllable" or parent is not proc:
        return False
    name = child.get("name", "")
    return name in ("Gain", "Mode", "Target") or (name.startswith(LV2_PROPERTY_CONTROL) and "value" in child.attrib)


def strip_host_values(session_file):
    """Removes every copy of ZEPH's parameter values that the host keeps beside the
    plug-in's own state (is_host_value), so that a render of the session can only
    take them from the plug-in's state. Returns how many elements went."""
    tree = ET.parse(session_file)
    proc = zeph_processor(tree.getroot())
    removed = 0
    for parent in [proc] + list(proc.iter()):
        for child in list(parent):
            if is_host_value(parent, child, proc):
                parent.remove(child)
                removed += 1
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)
    return removed


def remove_plugin_state(session_file):
    """Removes the VST3 plug-in state (the stored chunk) from a saved session."""
    tree = ET.parse(session_file)
    vst3 = zeph_processor(tree.getroot()).find("vst3")
    chunk = vst3.find("chunk") if vst3 is not None else None
    if chunk is None:
        raise ValueError("no VST3 plug-in state in the session")
    vst3.remove(chunk)
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def host_control_values(session_dir, snapshot):
    """The values Ardour shows on its own controls of ZEPH's parameters ("Gain",
    "Mode", "Target"), as saved in a snapshot; the VST3 controls hold normalised
    values. Ardour 7.3 saves no value for the LV2's property controls."""
    root = ET.parse(f"{session_dir}/{snapshot}.ardour").getroot()
    proc = zeph_processor(root)
    return {c.get("name"): float(c.get("value")) for c in proc.findall("Controllable")
            if c.get("name") in ("Gain", "Mode", "Target") and c.get("value") is not None}
