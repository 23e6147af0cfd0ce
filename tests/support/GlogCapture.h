#pragma once
// Collects every glog line logged (on any thread) while it lives, for tests
// that check what the program logs.

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

class GlogCapture : public google::LogSink {
public:
    GlogCapture() { google::AddLogSink(this); }
    ~GlogCapture() override { google::RemoveLogSink(this); }
    GlogCapture(const GlogCapture&) = delete;
    GlogCapture& operator=(const GlogCapture&) = delete;

    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
              size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(message, length);
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    // Every line, each ended by a newline, as standard output showed them.
    std::string text() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string all;
        for (const std::string& line : m_lines)
            all += line + "\n";
        return all;
    }

    // Lines that contain `text`.
    int count(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count_if(m_lines.begin(), m_lines.end(),
                                 [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Raises glog's verbose level (--v) while it lives, for tests of lines that
// are only written at that level.
class VerboseLog {
public:
    explicit VerboseLog(int level) : m_saved(FLAGS_v) { FLAGS_v = level; }
    ~VerboseLog() { FLAGS_v = m_saved; }
    VerboseLog(const VerboseLog&) = delete;
    VerboseLog& operator=(const VerboseLog&) = delete;

private:
    int m_saved;
};

// The log lines written from its start until take(), up to glog's verbose
// level `verboseLevel` (1: the per-frame lines too, 0: the default log), each
// ended by a newline; like gtest's CaptureStdout, whose place it takes for
// code that logs through glog only: what that code writes on standard output
// meanwhile fails the calling test. take() is called once.
class CapturedLog {
public:
    explicit CapturedLog(int verboseLevel = 1) : m_verbose(verboseLevel) { testing::internal::CaptureStdout(); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string take()
    {
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, "") << "written on standard output";
        return m_log.text();
    }

private:
    VerboseLog m_verbose;
    GlogCapture m_log;
};

// The lines `run` logs (see CapturedLog).
template <typename Run>
std::string logOf(Run&& run, int verboseLevel = 1)
{
    CapturedLog log(verboseLevel);
    run();
    return log.take();
}

}  // namespace test_support
