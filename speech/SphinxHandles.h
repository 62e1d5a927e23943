// Owners of the engine's objects: configuration and decoder.
#pragma once

#include <cmd_ln.h>
#include <pocketsphinx.h>

#include <memory>

// Drops this owner's reference; unique_ptr calls it only for a non-null pointer.
struct ConfigDeleter {
    void operator()(cmd_ln_t *config) const { ::cmd_ln_free_r(config); }
};
// ps_free likewise drops one reference: the decoder goes with its last.
struct DecoderDeleter {
    void operator()(ps_decoder_t *decoder) const { ::ps_free(decoder); }
};

using ConfigPtr = std::unique_ptr<cmd_ln_t, ConfigDeleter>;
using DecoderPtr = std::unique_ptr<ps_decoder_t, DecoderDeleter>;
