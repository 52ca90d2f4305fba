// The application object of the heightmap converter.
#pragma once

#include "heightconv/dialogkit/afx.h"

class CConverterApp : public CWinApp {
  public:
    CConverterApp() = default;
    ~CConverterApp() override = default;

  protected:
    DECLARE_MESSAGE_MAP()

  public:
    // Shows the converter dialog and ends the program when it closes.
    BOOL InitInstance() override;
    // Help (F1) shows the About box.
    void ShowHelp() override;
};

extern CConverterApp theApp;

// The title of the file last chosen with Browse; proposes the destination name.
extern CString g_sourceTitle;
