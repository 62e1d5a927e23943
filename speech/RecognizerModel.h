// The recogniser's engine with its model, loaded once per process and kept
// for every call: loading takes about a second, longer than a call may take
// to set up. preload() starts the load on a thread of its own before any
// call needs it; the recogniser of a call then leases the loaded engine.
#pragma once

#include <mutex>

struct ps_decoder_s;

class RecognizerModel {
public:
    // The engine of one recogniser at a time; null when the model did not load.
    class Lease {
    public:
        ps_decoder_s *decoder() const { return m_decoder; }

    private:
        friend class RecognizerModel;
        Lease(std::unique_lock<std::mutex> lock, ps_decoder_s *decoder) : m_lock(std::move(lock)), m_decoder(decoder) {}
        std::unique_lock<std::mutex> m_lock;
        ps_decoder_s *m_decoder;
    };

    // Starts loading the model in the background, unless it is loaded or
    // loading already.
    static void preload();
    // Waits for the model (loading it now if nothing loads it) and for the
    // recogniser before to give it back. A model that failed to load is
    // tried again.
    static Lease lease();
    // How many times the model has been loaded in this process.
    static int loads();
};
