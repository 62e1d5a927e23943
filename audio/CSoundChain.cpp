/*
 * Holds played sound back until shortly before it is heard, then feeds it to the stages ahead of
 * the captured frame that may carry its echo. reference() queues resampled samples, while m_runs
 * notes when each stretch of them is heard; the run lengths add up to the queue's size, as both
 * change together under m_lock. process() copies the due frames out under that lock and runs the
 * stages after releasing it, so their work does not hold up the playing thread. add() takes no
 * lock, so stages are added before sound flows.
 */
#include "CSoundChain.h"

#include "SoundChainFormat.h"

#include <algorithm>

namespace {

using Clock = CSoundChain::Clock;

Clock::duration samples_time(size_t samples)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(samples) / CHAIN_RATE));
}

} // namespace

void CSoundChain::add(std::unique_ptr<ISoundStage> stage) { m_stages.push_back(std::move(stage)); }

// Needs m_lock held and at most as many samples as are queued, or m_runs runs empty here. A run
// cut part-way starts later: 480 samples taken leave its rest due 10 ms on.
void CSoundChain::drop_reference(size_t samples)
{
    m_reference.erase(m_reference.begin(), m_reference.begin() + static_cast<long>(samples));
    while (samples > 0) {
        Run &oldest = m_runs.front();
        const size_t taken = std::min(samples, oldest.samples);
        oldest.heardAt += samples_time(taken);
        oldest.samples -= taken;
        samples -= taken;
        if (oldest.samples == 0) m_runs.pop_front();
    }
}

void CSoundChain::reference(const int16_t *samples, int32_t count, int32_t rate, int playbackDelayMs,
                            Clock::time_point now)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (rate != m_referenceRate) {
        m_referenceResampler = std::make_unique<CResampler>(rate, CHAIN_RATE);
        m_referenceRate = rate;
    }
    const size_t before = m_reference.size();
    m_referenceResampler->process(samples, count, m_reference);
    // Sized by what the resampler put out, which need not match count; no output adds no run.
    if (m_reference.size() > before)
        m_runs.push_back({now + std::chrono::milliseconds(playbackDelayMs), m_reference.size() - before});
    if (m_reference.size() > MAX_REFERENCE_SAMPLES) drop_reference(m_reference.size() - MAX_REFERENCE_SAMPLES);
}

void CSoundChain::process(int16_t *frame, int capturedAgoMs, Clock::time_point now)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Every whole frame to be heard before this one was, and up to the
        // lead after.
        const Clock::time_point due = now - std::chrono::milliseconds(capturedAgoMs) +
                                      std::chrono::milliseconds(REFERENCE_LEAD_MS);
        m_referenceFrames.clear();
        m_referenceDelaysMs.clear();
        // For a frame captured 30 ms ago, due is 10 ms before now with the 20 ms lead; later sound
        // stays queued.
        while (m_reference.size() >= CHAIN_FRAME_SAMPLES && m_runs.front().heardAt <= due) {
            const auto untilHeard = m_runs.front().heardAt - now;
            m_referenceDelaysMs.push_back(
                std::max(0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(untilHeard).count())));
            m_referenceFrames.insert(m_referenceFrames.end(), m_reference.begin(),
                                     m_reference.begin() + CHAIN_FRAME_SAMPLES);
            drop_reference(CHAIN_FRAME_SAMPLES);
        }
    }
    for (size_t i = 0; i < m_referenceDelaysMs.size(); ++i)
        for (auto &stage : m_stages)
            stage->reference(m_referenceFrames.data() + i * CHAIN_FRAME_SAMPLES, m_referenceDelaysMs[i]);
    for (auto &stage : m_stages) stage->process(frame, capturedAgoMs);
}
