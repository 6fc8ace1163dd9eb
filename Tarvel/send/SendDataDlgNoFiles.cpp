// Stand-in until the list file layer is part of the build.
#include "SendDataDlg.h"
void CSendDataDlg::InsertListRow(int, const t_TxListRecord*, const std::string&) {}
void CSendDataDlg::LoadSettings() {}
void CSendDataDlg::SaveSettings() {}
void CSendDataDlg::OnSaveList() {}
void CSendDataDlg::OnImportList() {}
