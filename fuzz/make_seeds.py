#!/usr/bin/env python3
"""Writes the boundary fuzzers' seed corpora (fuzz/corpus/<plug-in>/) from the scenarios of the
test suites: the mixer's decision-table rows, gains and countdown, the mapper's remapping cases.
Each seed is a host script in the fuzzers' input format (see mixer4_fuzzer.cpp and
chanmap_fuzzer.cpp); the files are committed, rerun this after a change of the format."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Reader.Sample(): a byte below 96 picks value k % 24 of this table (its first entries here).
SAMPLE = {0.0: 0, -0.0: 1, 1.0: 2, -1.0: 3, 0.5: 4, -0.5: 5, 0.25: 6, 2.0: 7, 10.0: 8,
          'nan': 17, 'inf': 15, 'denormal': 10}
LENGTHS = [1, 3, 16, 64, 256, 1000]


def s(v):
    return bytes([SAMPLE[v]])


def short(v):
    return struct.pack('<h', v)


def word(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


# ---- mixer4 --------------------------------------------------------------------------------
# header: length index, pin-count choice (0: exact), block-size choice (0: the length),
#         flags (careless: 1 events before Open, 2 second Open, 4 stale start clock),
#         "Response" (16 bits)
# ops: 0 pin value: pin, sample, 2 status bytes | 1 pin stream: pin, 8 samples, 2 status bytes
#      2 response: 16 bits, tell byte | 3 advance: n | 4 to the block's end
M_INPUT = [0, 2, 4, 6]
M_VOLUME = [1, 3, 5, 7]
M_MAIN = 8


def m_header(length=64, response=0, flags=0, count=0, told=0):
    return bytes([LENGTHS.index(length), count, told, flags]) + short(response)


def m_value(pin, v):
    return bytes([0, pin]) + s(v) + b'\x01\x00'


def m_stream(pin, values):
    return bytes([1, pin]) + b''.join(s(v) for v in values) + b'\x01\x00'


def m_response(v, tell=True):
    return bytes([2]) + short(v) + bytes([1 if tell else 0])


def m_run(blocks=1):
    return b'\x04' * blocks


WAVE = [0.5, -0.5, 1.0, -1.0, 0.25, 2.0, 0.0, -0.0]

mixer = {
    # decision rows
    'row1_settled_zero_inputs_volumes_stream': m_header() + b''.join(m_stream(p, WAVE) for p in M_VOLUME) + m_run(3),
    'row2_main_volume_settled_zero': m_header() + m_value(M_MAIN, 0.0) + m_stream(0, WAVE) + m_value(1, 1.0) + m_run(2),
    'row2_main_volume_streaming_zero': m_header() + m_value(1, 1.0) + m_value(0, 1.0) + m_stream(M_MAIN, [0.0] * 8) + m_run(2),
    'row3_volumes_settled_zero': m_header() + b''.join(m_stream(p, WAVE) for p in M_INPUT) + m_run(2),
    'row4_exponential_gain': m_header() + m_value(1, 0.5) + m_stream(0, WAVE) + m_run(2) + m_value(M_MAIN, 0.5) + m_run(1),
    'row5_linear_gain': m_header(response=1) + m_value(1, 0.5) + m_stream(0, WAVE) + m_run(2),
    'row5_negative_volume': m_header(response=1) + m_value(1, -0.5) + m_stream(0, WAVE) + m_run(1) + m_response(0) + m_run(1),
    'row6_response_out_of_range': m_header(response=2) + m_value(1, 0.5) + m_stream(0, WAVE) + m_run(2),
    'row7_once_settles_exponential': m_header(response=1) + m_value(0, 0.5) + m_value(1, 0.5) + m_run(4),
    'nan_among_settled_values': m_header() + m_value(4, 'nan') + m_value(1, 1.0) + m_stream(2, WAVE) + m_run(2),
    # countdown and sleep over short and odd blocks
    'countdown_blocks_of_256': m_header(length=256) + bytes([3, 255, 3, 255, 3, 255, 3, 255, 3, 255]) + m_run(2),
    'countdown_length_1000': m_header(length=1000) + m_value(0, 1.0) + m_value(1, 1.0) + m_run(3),
    'stretches_of_1_3_4_5_7': m_header(length=16) + m_value(1, 1.0) + m_stream(0, WAVE) + bytes([3, 0, 3, 2, 3, 3, 3, 4, 3, 6]) + m_run(1),
    'subnormal_and_infinite_samples': m_header(length=3) + m_stream(0, ['denormal', 'inf', 1.0, 'nan', 0.5, 0.25, -1.0, 2.0]) + m_value(1, 10.0) + m_run(4),
    'one_sample_buffers': m_header(length=1) + m_value(1, 0.5) + m_stream(0, WAVE) + m_run(8),
    'response_change_while_streaming': m_header() + m_value(1, 0.5) + m_stream(0, WAVE) + m_run(1) + m_response(1) + m_run(1) + m_response(0, False) + m_run(1),
}

# ---- chanmap -------------------------------------------------------------------------------
# header: pin-count choice (0: exact), flags (careless: 1 events before Open, 2 second Open)
# ops: 0 or 1 MIDI: word, extra byte | 2 table entry: pin, odd byte, 16 bits, tell byte
#      3 "Mapping Active": odd byte, 16 bits, tell | 4 block: n | 5 GUI opcode: op, 32 bits


def c_header(count=0, flags=0):
    return bytes([count, flags])


def c_midi(w):
    return b'\x00' + word(w) + b'\x00'


def c_entry(pin, value):
    # ListValue: first + raw % 17 with first = -1, so raw = value + 1 gives value
    return bytes([2, pin, 1]) + short(value + 1) + b'\x01'


def c_active(on):
    return bytes([3, 1]) + short(1 if on else 0) + b'\x01'


def c_block(n=64):
    return bytes([4, n])


chanmap = {
    'defaults_pass_everything': c_header() + b''.join(c_midi(w) for w in [0x00643C90, 0x00643C9F, 0x004000E7, 0xF8, 0x45, 0xDEADBEB3]) + c_block(),
    'off_drops_channel_messages': c_header() + b''.join(c_entry(p, -1) for p in range(16)) + b''.join(c_midi(w) for w in [0x00403C80, 0x9F, 0xEF, 0x7F, 0xF0, 0xF7, 0xFF, 0x123456FE]),
    'inactive_passes_everything': c_header() + c_entry(0, -1) + c_active(False) + c_midi(0x00643C90) + c_midi(0xEF) + c_active(True) + c_midi(0x00643C90),
    'channel16_to_1_and_1_to_16': c_header() + c_entry(15, 0) + c_entry(0, 15) + c_midi(0xAB7F3C9F) + c_midi(0x00407FB0) + c_midi(0xFFFFFFB0),
    'remap_between_note_on_and_off': c_header() + c_midi(0x00643C92) + c_entry(2, 7) + c_midi(0x00003C82) + c_entry(2, -1) + c_midi(0x00003C82),
    'two_sources_one_target': c_header() + c_entry(3, 9) + c_entry(4, 9) + c_midi(0x00643C93) + c_midi(0x00643C94) + c_block(1) + c_midi(0x00643C93),
    'below_0x80_is_a_channel_message': c_header() + c_entry(5, 9) + c_midi(0x05) + c_midi(0x007F3C45),
    'gui_opcodes': c_header() + b''.join(bytes([5, op]) + word(op * 7) for op in [0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]),
    'blocks_and_sleep': c_header() + c_block(255) + c_midi(0x90) + c_block(1) + c_block(100),
}


def write_corpus(name, seeds):
    """Replaces the seeds of fuzz/corpus/<name> with `seeds` (file name: bytes)."""
    folder = os.path.join(HERE, 'corpus', name)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    for seed, data in seeds.items():
        with open(os.path.join(folder, seed), 'wb') as f:
            f.write(data)
    print(f'{name}: {len(seeds)} seeds')


for name, seeds in (('mixer4', mixer), ('chanmap', chanmap)):
    write_corpus(name, seeds)

# ---- modhost's files -------------------------------------------------------------------------
# MIDI files as the render tests make them (mido), and small audio files of the kinds they use
# (sox); a WAV seed's first byte is the channel choice (0: mono required, 1 or 2: that channel).
try:
    import mido
except ImportError:
    mido = None
import shutil
import subprocess
import tempfile

if mido and shutil.which('sox'):
    def midi_bytes(f):
        with tempfile.NamedTemporaryFile(suffix='.mid') as t:
            f.save(t.name)
            return open(t.name, 'rb').read()

    smf = {}
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    f.tracks.append(mido.MidiTrack([mido.MetaMessage('set_tempo', tempo=500000, time=0),
                                    mido.MetaMessage('set_tempo', tempo=300000, time=192),
                                    mido.MetaMessage('marker', text='faster', time=0)]))
    t = mido.MidiTrack()
    for i in range(6):
        t.append(mido.Message('note_on', channel=i % 4, note=50 + i, velocity=90, time=0 if i == 0 else 5))
        t.append(mido.Message('note_off', channel=i % 4, note=50 + i, velocity=0, time=7))
    t.append(mido.Message('pitchwheel', channel=2, pitch=-300, time=3))
    t.append(mido.Message('program_change', channel=9, program=5, time=0))
    t.append(mido.Message('sysex', data=[1, 2, 3], time=4))
    f.tracks.append(t)
    smf['format1_tempo_changes'] = midi_bytes(f)
    f = mido.MidiFile(type=0, ticks_per_beat=480)
    f.tracks.append(mido.MidiTrack([mido.Message('control_change', channel=0, control=7, value=100, time=0),
                                    mido.Message('note_on', channel=15, note=60, velocity=1, time=240),
                                    mido.Message('aftertouch', channel=3, value=9, time=1),
                                    mido.Message('note_off', channel=15, note=60, time=480)]))
    smf['format0_running_status'] = midi_bytes(f)
    # The smf fuzzer writes each file with an end tick from the input's last four bytes: this
    # one ends past the longest delta after its last event.
    smf['format0_end_tick_past_a_delta'] = midi_bytes(f) + b'\xff\xff\xff\xff'

    wav = {}
    with tempfile.TemporaryDirectory() as d:
        kinds = {'float_mono': (['-c', '1', '-e', 'float', '-b', '32'], 0),
                 'pcm16_mono': (['-c', '1', '-b', '16'], 0),
                 'pcm24_mono': (['-c', '1', '-b', '24'], 0),
                 'float_stereo_channel2': (['-c', '2', '-e', 'float', '-b', '32'], 2),
                 'pcm8_mono_44100': (['-c', '1', '-b', '8', '-r', '44100'], 0)}
        for name, (args, channel) in kinds.items():
            out = os.path.join(d, name + '.wav')
            rate = [] if '-r' in args else ['-r', '48000']
            subprocess.run(['sox', '-n'] + rate + args + [out, 'synth', '64s', 'sine', '440'], check=True)
            wav[name] = bytes([channel]) + open(out, 'rb').read()

    for name, seeds in (('smf', smf), ('wav', wav)):
        write_corpus(name, seeds)
else:
    print('smf, wav: left as they are (needs python3-mido and sox)')
