// The benches' progress sink: it shows nothing while a bench runs, and a
// failure's reason on stderr, so that a FAILED line says why.
#pragma once

#include "ProgressSink.h"

#include <cstdio>
#include <string>

class CQuietSink : public CProgressSink {
public:
    void SetStatus(const std::string& /*strText*/) override {}
    void SetRange(short /*nLower*/, short /*nUpper*/) override {}
    void SetStep(int /*nStep*/) override {}
    void SetPos(int /*nPos*/) override {}
    void StepIt() override {}
    void Message(const std::string& strText) override { std::fprintf(stderr, "  %s\n", strText.c_str()); }
};
