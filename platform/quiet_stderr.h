// Some libraries print their failures straight to the standard error stream,
// which would break the console's lines; the program reports those failures
// itself. This holds such prints back around one library call.
#pragma once

// Sends the standard error stream to nowhere for its lifetime. Hold the
// console lock meanwhile, so that no report of the program's own is lost.
class CQuietStderr {
public:
    CQuietStderr();
    ~CQuietStderr();
    CQuietStderr(const CQuietStderr &) = delete;
    CQuietStderr &operator=(const CQuietStderr &) = delete;

private:
    int m_saved;
};
