"""The kit of the Python tests and benchmarks, on PYTHONPATH through the
build (tests/CMakeLists.txt, bench/CMakeLists.txt):

  process     a zentaro process driven through a pseudo-terminal; fails a
              test whose processes wrote a sanitizer report
  texts       the console texts and the patterns that read them
  peer        the wire: the port table, connect-with-retry, receive-exactly,
              and scripted control peers (caller and server)
  env         environments: no sound, the preloaded rigs, the sanitizer
              options, the one leak suppression file
  hosts       two hosts in network namespaces joined by a veth pair
  sound       the sound rig (PulseAudio, microphones fed from pipes)
  tones       tones found in recorded sound
  frames      the camera stand-in's frames on the wire
  display     private Xvfb displays
  screen      screenshots read by pixels, picture windows, capture stamps
  polling     waiting for a condition
  speech      speech for the microphones, a call with messages both ways
  calltest    the base of the console-exact call tests
  hostile     a scripted hostile caller and the base of its tests
  scripted    a scripted caller that carries every stream itself
  parties     parties of whole calls with every device, and their windows
  resources   a process's descriptors, threads, memory and CPU from /proc
  shaped      a whole call over a shaped link, measured
  with_sound_rig  runs a command on the sound rig (python3 -m)
"""
