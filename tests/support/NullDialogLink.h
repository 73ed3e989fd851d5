#pragma once
// A main dialog that does nothing: fixtures override only the calls they watch.
#include "core/MainDialogLink.h"

#include <cstdint>
#include <string>

namespace hxtest
{

class NullDialogLink : public CMainDialogLink
{
public:
    void PostMessage(uint32_t, uintptr_t, intptr_t) override {}
    void ShowStatusText(const std::string&) override {}
    void SQShowImage() override {}
    void ChangeLayoutNVGA() override {}
    void ChangeLayoutNQVGA() override {}
    void ChangeLayoutPVGA() override {}
    void ChangeLayoutPQVGA() override {}
    void RebuildPanel() override {}
    void SetButtonState(uint32_t, int) override {}
    void RepaintAll() override {}
};

} // namespace hxtest
