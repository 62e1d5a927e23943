#include "CSoundChain.h"

#include "SoundChainFormat.h"

void CSoundChain::add(std::unique_ptr<ISoundStage> stage) { m_stages.push_back(std::move(stage)); }

void CSoundChain::reference(const int16_t *samples, int32_t count, int32_t rate, int playbackDelayMs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (rate != m_referenceRate) {
        m_referenceResampler = std::make_unique<CResampler>(rate, CHAIN_RATE);
        m_referenceRate = rate;
    }
    m_referenceResampler->process(samples, count, m_reference);
    if (m_reference.size() > MAX_REFERENCE_SAMPLES)
        m_reference.erase(m_reference.begin(), m_reference.end() - MAX_REFERENCE_SAMPLES);
    m_playbackDelayMs = playbackDelayMs;
}

void CSoundChain::process(int16_t *frame, int capturedAgoMs)
{
    int delayMs;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const size_t whole = m_reference.size() / CHAIN_FRAME_SAMPLES * CHAIN_FRAME_SAMPLES;
        m_referenceFrames.assign(m_reference.begin(), m_reference.begin() + whole);
        m_reference.erase(m_reference.begin(), m_reference.begin() + whole);
        delayMs = m_playbackDelayMs;
    }
    for (size_t at = 0; at < m_referenceFrames.size(); at += CHAIN_FRAME_SAMPLES)
        for (auto &stage : m_stages) stage->reference(m_referenceFrames.data() + at, delayMs);
    for (auto &stage : m_stages) stage->process(frame, capturedAgoMs);
}
