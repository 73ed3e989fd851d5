#pragma once
// A kernel with a configuration image of a chosen device type, and the sheet
// opened over it without a modal run: tests press its buttons themselves.
#include "dialogs/DialogFixture.h"

#include "core/AppKernelObject.h"
#include "core/SystemConfig.h"
#include "dialogs/config/MySystemDialog.h"

#include <memory>

namespace hxtest
{

class SheetFixture : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        Kernel().m_SystemConfig = {};
        Kernel().b_DeviceType = DeviceType::VideoServer;
    }

    SystemConfig& Image() { return Kernel().m_SystemConfig; }

    // The sheet, initialised (first page created), not yet shown.
    std::unique_ptr<MySystemDialog> OpenSheet(int firstPage = 0)
    {
        auto sheet = std::make_unique<MySystemDialog>("System setting", nullptr, firstPage);
        EXPECT_TRUE(sheet->OnInitDialog());
        return sheet;
    }
};

} // namespace hxtest
