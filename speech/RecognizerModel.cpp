#include "RecognizerModel.h"

#include "RecognizerArgs.h"
#include "SphinxHandles.h"

#include <err.h>

#include <condition_variable>
#include <thread>

namespace {

struct Model {
    std::mutex lock;  // guards the fields below
    std::condition_variable loaded;
    bool loading = false;
    int loads = 0;
    ConfigPtr config;
    DecoderPtr decoder;
    std::mutex inUse;    // held by the recogniser that leases the engine
    std::thread loader;  // the preload, if one was started
};

// Never destroyed: a recogniser may still hold the engine while the
// process ends.
Model &model()
{
    static Model *instance = new Model;
    return *instance;
}

// A process that ends while the model loads waits for the load instead of
// tearing the engine's state down under it.
struct LoaderJoiner {
    ~LoaderJoiner()
    {
        if (model().loader.joinable()) model().loader.join();
    }
};

// Loads outside the lock; the engine's log goes to the file its
// configuration names (nowhere), opened once for the process.
void load(Model &m)
{
    ::err_set_logfp(NULL);
    ConfigPtr config(::cmd_ln_parse_r(NULL, ::ps_args(), RECOGNIZER_ARGC, const_cast<char **>(RECOGNIZER_ARGV), TRUE));
    DecoderPtr decoder(config ? ::ps_init(config.get()) : nullptr);
    std::lock_guard<std::mutex> guard(m.lock);
    if (decoder) {
        m.config = std::move(config);
        m.decoder = std::move(decoder);
        ++m.loads;
    }
    m.loading = false;
    m.loaded.notify_all();
}

} // namespace

void RecognizerModel::preload()
{
    static LoaderJoiner joiner;
    Model &m = model();
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.decoder || m.loading) return;
    m.loading = true;
    // The thread of an earlier load has ended: loading is over.
    if (m.loader.joinable()) m.loader.join();
    m.loader = std::thread([&m] { load(m); });
}

RecognizerModel::Lease RecognizerModel::lease()
{
    Model &m = model();
    std::unique_lock<std::mutex> inUse(m.inUse);
    bool loadHere = false;
    {
        std::unique_lock<std::mutex> guard(m.lock);
        m.loaded.wait(guard, [&m] { return !m.loading; });
        if (!m.decoder) {
            m.loading = true;
            loadHere = true;
        }
    }
    if (loadHere) load(m);
    std::lock_guard<std::mutex> guard(m.lock);
    return Lease(std::move(inUse), m.decoder.get());
}

int RecognizerModel::loads()
{
    Model &m = model();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.loads;
}
