#include "dialogs/CopyProgram.h"

#include "core/AppKernelObject.h"
#include "core/Settings.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "viewer/RecordFile.h"
#include "widgets/DlgGetPath.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

// Program names without ".exe", the skin under "BMP/".
const char* const g_ProgramFileTable[kProgramFileCount] = {
    "IPRecord.dat",
    "Setting.ini",
    "alarm.wav",
    "KeldorROC.dll",
    "KeldorRUS.dll",
    "CtrlFile.ini",
    "", // the JPEG codec: a system library here
    "Halvex",
    "HalvexPlayer",
    "KeldorFRN.dll",
    "KeldorGRK.dll",
    "KeldorITA.dll",
    "Ombrafon",
    "CallRing.wav",
    "AcceptRing.wav",
    "BMP/2Col_focus_in.bmp",
    "BMP/2Col_focus_in_a.bmp",
    "BMP/2Col_focus_out.bmp",
    "BMP/2Col_focus_out_a.bmp",
    "BMP/2Col_focus_turbo_in.bmp",
    "BMP/2Col_focus_turbo_in_a.bmp",
    "BMP/2Col_focus_turbo_out.bmp",
    "BMP/2Col_focus_turbo_out_a.bmp",
    "BMP/2Col_minus.bmp",
    "BMP/2Col_minus_a.bmp",
    "BMP/2Col_pluse.bmp",
    "BMP/2Col_pluse_a.bmp",
    "BMP/2Col_zoom_in.bmp",
    "BMP/2Col_zoom_in_a.bmp",
    "BMP/2Col_zoom_out.bmp",
    "BMP/2Col_zoom_out_a.bmp",
    "BMP/2Col_zoom_turbo_in.bmp",
    "BMP/2Col_zoom_turbo_in_a.bmp",
    "BMP/2Col_zoom_turbo_out.bmp",
    "BMP/2Col_zoom_turbo_out_a.bmp",
    "BMP/alarm.bmp",
    "BMP/alarm_enable.bmp",
    "BMP/alarm_enable_close.bmp",
    "BMP/alarm_enable_close_over.bmp",
    "BMP/alarm_enable_over.bmp",
    "BMP/KELDOR_LOGO.bmp",
    "BMP/Bar_Tick.bmp",
    "BMP/Bottom_ess.bmp",
    "BMP/BottomLeft.bmp",
    "BMP/BottomRight.bmp",
    "BMP/Camera_Control_Panel_Button_Down.bmp",
    "BMP/Camera_Control_Panel_Button_Down_a.bmp",
    "BMP/Camera_Control_Panel_Button_Up.bmp",
    "BMP/Camera_Control_Panel_Button_Up_a.bmp",
    "BMP/capture.bmp",
    "BMP/capture_down.bmp",
    "BMP/capture_over.bmp",
    "BMP/ch_manu.bmp",
    "BMP/ch_menu.bmp",
    "BMP/ch1.bmp",
    "BMP/ch1_a.bmp",
    "BMP/ch10.bmp",
    "BMP/ch10_a.bmp",
    "BMP/ch11.bmp",
    "BMP/ch11_a.bmp",
    "BMP/ch12.bmp",
    "BMP/ch12_a.bmp",
    "BMP/ch13.bmp",
    "BMP/ch13_a.bmp",
    "BMP/ch14.bmp",
    "BMP/ch14_a.bmp",
    "BMP/ch15.bmp",
    "BMP/ch15_a.bmp",
    "BMP/ch16.bmp",
    "BMP/ch16_a.bmp",
    "BMP/ch2.bmp",
    "BMP/ch2_a.bmp",
    "BMP/ch3.bmp",
    "BMP/ch3_a.bmp",
    "BMP/ch4.bmp",
    "BMP/ch4_a.bmp",
    "BMP/ch5.bmp",
    "BMP/ch5_a.bmp",
    "BMP/ch6.bmp",
    "BMP/ch6_a.bmp",
    "BMP/ch7.bmp",
    "BMP/ch7_a.bmp",
    "BMP/ch8.bmp",
    "BMP/ch8_a.bmp",
    "BMP/ch9.bmp",
    "BMP/ch9_a.bmp",
    "BMP/Channel_1_Disable.bmp",
    "BMP/Channel_1_Disable_over.bmp",
    "BMP/Channel_1_Enable.bmp",
    "BMP/Channel_1_Enable_over.bmp",
    "BMP/Channel_2_Disable.bmp",
    "BMP/Channel_2_Disable_over.bmp",
    "BMP/Channel_2_Enable.bmp",
    "BMP/Channel_2_Enable_over.bmp",
    "BMP/cif.bmp",
    "BMP/CIF_Mode.bmp",
    "BMP/cif_n.bmp",
    "BMP/cif_over.bmp",
    "BMP/config.bmp",
    "BMP/config_down.bmp",
    "BMP/config_over.bmp",
    "BMP/Connect_Button.bmp",
    "BMP/control_panel_enter.bmp",
    "BMP/control_panel_enter_down.bmp",
    "BMP/CopyApplication.bmp",
    "BMP/CopyApplication_over.bmp",
    "BMP/cut_menu.bmp",
    "BMP/cut1.bmp",
    "BMP/cut1_a.bmp",
    "BMP/cut16.bmp",
    "BMP/cut16_a.bmp",
    "BMP/cut4.bmp",
    "BMP/cut4_a.bmp",
    "BMP/cut9.bmp",
    "BMP/cut9_a.bmp",
    "BMP/Dialog_apply.bmp",
    "BMP/Dialog_apply_over.bmp",
    "BMP/Dialog_Brightness.bmp",
    "BMP/Dialog_Contrast.bmp",
    "BMP/Dialog_default.bmp",
    "BMP/Dialog_default_over.bmp",
    "BMP/Dialog_ok.bmp",
    "BMP/Dialog_ok_over.bmp",
    "BMP/Dialog_Saturation.bmp",
    "BMP/Dialog_Saturation2.bmp",
    "BMP/Dialog_search.bmp",
    "BMP/Dialog_search_over.bmp",
    "BMP/digital_zoom.bmp",
    "BMP/digital_zoom_over.bmp",
    "BMP/Disconnect_button.bmp",
    "BMP/down.bmp",
    "BMP/down_a.bmp",
    "BMP/enter.bmp",
    "BMP/enter_a.bmp",
    "BMP/enter_n_qvga.bmp",
    "BMP/enter_n_vga.bmp",
    "BMP/fast.bmp",
    "BMP/fast_down.bmp",
    "BMP/fast_n_qvga.bmp",
    "BMP/fast_n_vga.bmp",
    "BMP/fast_over.bmp",
    "BMP/high.bmp",
    "BMP/high_n.bmp",
    "BMP/high_over.bmp",
    "BMP/Image_Quality.bmp",
    "BMP/Image_Quality_n.bmp",
    "BMP/Image_Quality_over.bmp",
    "BMP/last.bmp",
    "BMP/last_down.bmp",
    "BMP/last_over.bmp",
    "BMP/left.bmp",
    "BMP/left_a.bmp",
    "BMP/LeftSide_ess.bmp",
    "BMP/link.bmp",
    "BMP/link_n.bmp",
    "BMP/link_off.bmp",
    "BMP/link_off_n.bmp",
    "BMP/link_off_over.bmp",
    "BMP/link_over.bmp",
    "BMP/lock.bmp",
    "BMP/lock_a.bmp",
    "BMP/lock_n_qvga.bmp",
    "BMP/lock_n_vga.bmp",
    "BMP/login_adress_book.bmp",
    "BMP/login_adress_book_over.bmp",
    "BMP/login_background.bmp",
    "BMP/login_cancel.bmp",
    "BMP/login_cancel_over.bmp",
    "BMP/login_ok.bmp",
    "BMP/login_ok_over.bmp",
    "BMP/login_play.bmp",
    "BMP/login_play_over.bmp",
    "BMP/login_search.bmp",
    "BMP/login_search_over.bmp",
    "BMP/low.bmp",
    "BMP/low_n.bmp",
    "BMP/low_over.bmp",
    "BMP/menu.bmp",
    "BMP/menu_a.bmp",
    "BMP/mid.bmp",
    "BMP/mid_n.bmp",
    "BMP/mid_over.bmp",
    "BMP/N_QVGA_BG.bmp",
    "BMP/N_QVGA_BG_EX.bmp",
    "BMP/N_QVGA_DOWN.bmp",
    "BMP/N_QVGA_DOWN_OVER.bmp",
    "BMP/N_QVGA_DOWN_TURBO.bmp",
    "BMP/N_QVGA_DOWN_TURBO_OVER.bmp",
    "BMP/N_QVGA_LEFT.bmp",
    "BMP/N_QVGA_LEFT_OVER.bmp",
    "BMP/N_QVGA_LEFT_TURBO.bmp",
    "BMP/N_QVGA_LEFT_TURBO_OVER.bmp",
    "BMP/N_QVGA_MENU.bmp",
    "BMP/N_QVGA_MENU_OVER.bmp",
    "BMP/N_QVGA_PANELDOWN.bmp",
    "BMP/N_QVGA_PANELDOWN_OVER.bmp",
    "BMP/N_QVGA_PANELUP.bmp",
    "BMP/N_QVGA_PANELUP_OVER.bmp",
    "BMP/N_QVGA_RIGHT.bmp",
    "BMP/N_QVGA_RIGHT_OVER.bmp",
    "BMP/N_QVGA_RIGHT_TURBO.bmp",
    "BMP/N_QVGA_RIGHT_TURBO_OVER.bmp",
    "BMP/N_QVGA_UP.bmp",
    "BMP/N_QVGA_UP_OVER.bmp",
    "BMP/N_QVGA_UP_TURBO.bmp",
    "BMP/N_QVGA_UP_TURBO_OVER.bmp",
    "BMP/N_VGA_BG.bmp",
    "BMP/N_VGA_BG_EX.bmp",
    "BMP/N_VGA_DOWN.bmp",
    "BMP/N_VGA_DOWN_OVER.bmp",
    "BMP/N_VGA_DOWN_TURBO.bmp",
    "BMP/N_VGA_DOWN_TURBO_OVER.bmp",
    "BMP/N_VGA_LEFT.bmp",
    "BMP/N_VGA_LEFT_OVER.bmp",
    "BMP/N_VGA_LEFT_TURBO.bmp",
    "BMP/N_VGA_LEFT_TURBO_OVER.bmp",
    "BMP/N_VGA_MENU.bmp",
    "BMP/N_VGA_MENU_OVER.bmp",
    "BMP/N_VGA_PANELDOWN.bmp",
    "BMP/N_VGA_PANELDOWN_OVER.bmp",
    "BMP/N_VGA_PANELUP.bmp",
    "BMP/N_VGA_PANELUP_OVER.bmp",
    "BMP/N_VGA_RIGHT.bmp",
    "BMP/N_VGA_RIGHT_OVER.bmp",
    "BMP/N_VGA_RIGHT_TURBO.bmp",
    "BMP/N_VGA_RIGHT_TURBO_OVER.bmp",
    "BMP/N_VGA_UP.bmp",
    "BMP/N_VGA_UP_OVER.bmp",
    "BMP/N_VGA_UP_TURBO.bmp",
    "BMP/N_VGA_UP_TURBO_OVER.bmp",
    "BMP/next.bmp",
    "BMP/next_down.bmp",
    "BMP/next_over.bmp",
    "BMP/Online_User_ICON.bmp",
    "BMP/osd.bmp",
    "BMP/osd_down.bmp",
    "BMP/osd_over.bmp",
    "BMP/P_QVGA_BG.bmp",
    "BMP/P_QVGA_BG_EX.bmp",
    "BMP/P_QVGA_DOWN.bmp",
    "BMP/P_QVGA_DOWN_OVER.bmp",
    "BMP/P_QVGA_DOWN_TURBO.bmp",
    "BMP/P_QVGA_DOWN_TURBO_OVER.bmp",
    "BMP/P_QVGA_LEFT.bmp",
    "BMP/P_QVGA_LEFT_OVER.bmp",
    "BMP/P_QVGA_LEFT_TURBO.bmp",
    "BMP/P_QVGA_LEFT_TURBO_OVER.bmp",
    "BMP/P_QVGA_MENU.bmp",
    "BMP/P_QVGA_MENU_OVER.bmp",
    "BMP/P_QVGA_PANELDOWN.bmp",
    "BMP/P_QVGA_PANELDOWN_OVER.bmp",
    "BMP/P_QVGA_PANELUP.bmp",
    "BMP/P_QVGA_PANELUP_OVER.bmp",
    "BMP/P_QVGA_RIGHT.bmp",
    "BMP/P_QVGA_RIGHT_OVER.bmp",
    "BMP/P_QVGA_RIGHT_TURBO.bmp",
    "BMP/P_QVGA_RIGHT_TURBO_OVER.bmp",
    "BMP/P_QVGA_UP.bmp",
    "BMP/P_QVGA_UP_OVER.bmp",
    "BMP/P_QVGA_UP_TURBO.bmp",
    "BMP/P_QVGA_UP_TURBO_OVER.bmp",
    "BMP/P_VGA_BG.bmp",
    "BMP/P_VGA_BG_EX.bmp",
    "BMP/P_VGA_DOWN.bmp",
    "BMP/P_VGA_DOWN_OVER.bmp",
    "BMP/P_VGA_DOWN_TURBO.bmp",
    "BMP/P_VGA_DOWN_TURBO_OVER.bmp",
    "BMP/P_VGA_LEFT.bmp",
    "BMP/P_VGA_LEFT_OVER.bmp",
    "BMP/P_VGA_LEFT_TURBO.bmp",
    "BMP/P_VGA_LEFT_TURBO_OVER.bmp",
    "BMP/P_VGA_MENU.bmp",
    "BMP/P_VGA_MENU_OVER.bmp",
    "BMP/P_VGA_PANELDOWN.bmp",
    "BMP/P_VGA_PANELDOWN_OVER.bmp",
    "BMP/P_VGA_PANELUP.bmp",
    "BMP/P_VGA_PANELUP_OVER.bmp",
    "BMP/P_VGA_RIGHT.bmp",
    "BMP/P_VGA_RIGHT_OVER.bmp",
    "BMP/P_VGA_RIGHT_TURBO.bmp",
    "BMP/P_VGA_RIGHT_TURBO_OVER.bmp",
    "BMP/P_VGA_UP.bmp",
    "BMP/P_VGA_UP_OVER.bmp",
    "BMP/P_VGA_UP_TURBO.bmp",
    "BMP/P_VGA_UP_TURBO_OVER.bmp",
    "BMP/pause.bmp",
    "BMP/pause_down.bmp",
    "BMP/pause_n_qvga.bmp",
    "BMP/pause_n_vga.bmp",
    "BMP/pause_over.bmp",
    "BMP/pip.bmp",
    "BMP/pip_a.bmp",
    "BMP/pip_n_qvga.bmp",
    "BMP/pip_n_vga.bmp",
    "BMP/play.bmp",
    "BMP/play_down.bmp",
    "BMP/Play_movie.bmp",
    "BMP/Play_movie_over.bmp",
    "BMP/play_n_qvga.bmp",
    "BMP/play_n_vga.bmp",
    "BMP/play_over.bmp",
    "BMP/Player_Logo.bmp",
    "BMP/power.bmp",
    "BMP/power_down.bmp",
    "BMP/power_over.bmp",
    "BMP/Progressbar_ess.bmp",
    "BMP/ProgressbarLS.bmp",
    "BMP/ProgressbarRS.bmp",
    "BMP/ptz_hot_point.bmp",
    "BMP/ptz_hot_point_enable.bmp",
    "BMP/ptz_hot_point_enable_over.bmp",
    "BMP/ptz_hot_point_over.bmp",
    "BMP/PTZ_Move.bmp",
    "BMP/PTZ_Move_over.bmp",
    "BMP/ptz_off.bmp",
    "BMP/ptz_off_over.bmp",
    "BMP/ptz_on.bmp",
    "BMP/ptz_on_over.bmp",
    "BMP/PTZ_Room.bmp",
    "BMP/PTZ_Room_over.bmp",
    "BMP/QCIF_Mode.bmp",
    "BMP/Quality_Button.bmp",
    "BMP/qvga.bmp",
    "BMP/QVGA_BACKGROUND.bmp",
    "BMP/QVGA_BACKGROUND_Extend.bmp",
    "BMP/QVGA_fast.bmp",
    "BMP/QVGA_fast_a.bmp",
    "BMP/qvga_n.bmp",
    "BMP/qvga_over.bmp",
    "BMP/QVGA_pause.bmp",
    "BMP/QVGA_pause_a.bmp",
    "BMP/QVGA_play.bmp",
    "BMP/QVGA_play_a.bmp",
    "BMP/QVGA_record.bmp",
    "BMP/QVGA_record_a.bmp",
    "BMP/QVGA_recording.bmp",
    "BMP/QVGA_recording_over.bmp",
    "BMP/QVGA_rew.bmp",
    "BMP/QVGA_rew_a.bmp",
    "BMP/QVGA_slow.bmp",
    "BMP/QVGA_slow_a.bmp",
    "BMP/QVGA_stop.bmp",
    "BMP/QVGA_stop_a.bmp",
    "BMP/QVGA_stop_recording.bmp",
    "BMP/QVGA_stop_recording_over.bmp",
    "BMP/qvga_turbo_down.bmp",
    "BMP/qvga_turbo_down_a.bmp",
    "BMP/qvga_turbo_left.bmp",
    "BMP/qvga_turbo_left_a.bmp",
    "BMP/qvga_turbo_righ.bmp",
    "BMP/qvga_turbo_righ_a.bmp",
    "BMP/qvga_turbo_up.bmp",
    "BMP/qvga_turbo_up_a.bmp",
    "BMP/Record_Button.bmp",
    "BMP/Record_Button_n.bmp",
    "BMP/Record_Button_over.bmp",
    "BMP/record_n_qvga.bmp",
    "BMP/record_n_vga.bmp",
    "BMP/record_over.bmp",
    "BMP/recording.bmp",
    "BMP/Recording_Button.bmp",
    "BMP/Recording_Button_n.bmp",
    "BMP/Recording_Button_over.bmp",
    "BMP/recording_over.bmp",
    "BMP/rew.bmp",
    "BMP/rew_down.bmp",
    "BMP/rew_n_qvga.bmp",
    "BMP/rew_n_vga.bmp",
    "BMP/rew_over.bmp",
    "BMP/right.bmp",
    "BMP/right_a.bmp",
    "BMP/RightSide_ess.bmp",
    "BMP/ROC_Dialog_apply.bmp",
    "BMP/ROC_Dialog_apply_over.bmp",
    "BMP/ROC_Dialog_default.bmp",
    "BMP/ROC_Dialog_default_over.bmp",
    "BMP/ROC_Dialog_ok.bmp",
    "BMP/ROC_Dialog_ok_over.bmp",
    "BMP/ROC_Dialog_search.bmp",
    "BMP/ROC_Dialog_search_over.bmp",
    "BMP/ROC_login_adress_book.bmp",
    "BMP/ROC_login_adress_book_over.bmp",
    "BMP/ROC_login_cancel.bmp",
    "BMP/ROC_login_cancel_over.bmp",
    "BMP/ROC_login_ok.bmp",
    "BMP/ROC_login_ok_over.bmp",
    "BMP/ROC_login_search.bmp",
    "BMP/ROC_login_search_over.bmp",
    "BMP/room.bmp",
    "BMP/room_a.bmp",
    "BMP/search.bmp",
    "BMP/search_a.bmp",
    "BMP/search_n_qvga.bmp",
    "BMP/search_n_vga.bmp",
    "BMP/Second_Col_71013.bmp",
    "BMP/Second_Col_71013_over.bmp",
    "BMP/Second_Col_auto.bmp",
    "BMP/Second_Col_auto_over.bmp",
    "BMP/Second_Col_Enter.bmp",
    "BMP/Second_Col_Enter_over.bmp",
    "BMP/Second_Col_esc.bmp",
    "BMP/Second_Col_esc_over.bmp",
    "BMP/Second_Col_freeze.bmp",
    "BMP/Second_Col_freeze_over.bmp",
    "BMP/Second_Col_live.bmp",
    "BMP/Second_Col_live_over.bmp",
    "BMP/select.bmp",
    "BMP/select_a.bmp",
    "BMP/Second_Col_pip.bmp",
    "BMP/Second_Col_pip_over.bmp",
    "BMP/Second_Col_pop.bmp",
    "BMP/Second_Col_pop_over.bmp", // spelt as the key pad loads it; the names are case-sensitive here
    "BMP/Second_Col_Power_Reset.bmp",
    "BMP/Second_Col_Power_Reset_over.bmp",
    "BMP/Second_Col_Quad.bmp",
    "BMP/Second_Col_quad_over.bmp",
    "BMP/Second_Col_Reboot.bmp",
    "BMP/Second_Col_Reboot_over.bmp",
    "BMP/Second_Col_Record.bmp",
    "BMP/Second_Col_Record_over.bmp",
    "BMP/Second_Col_Stop_Record.bmp",
    "BMP/Second_Col_Stop_Record_over.bmp",
    "BMP/Second_Col_vcr.bmp",
    "BMP/Second_Col_vcr_over.bmp",
    "BMP/select_n_qvga.bmp",
    "BMP/select_n_vga.bmp",
    "BMP/slow_n_qvga.bmp",
    "BMP/slow_n_vga.bmp",
    "BMP/snapshoot.bmp",
    "BMP/Snapshoot_Button.bmp",
    "BMP/snapshoot_down.bmp",
    "BMP/snapshoot_n.bmp",
    "BMP/snapshoot_over.bmp",
    "BMP/StatusBar.bmp",
    "BMP/stop.bmp",
    "BMP/stop_down.bmp",
    "BMP/stop_n_qvga.bmp",
    "BMP/stop_n_vga.bmp",
    "BMP/stop_over.bmp",
    "BMP/System_Config_Setting_Button.bmp",
    "BMP/system_setting.bmp",
    "BMP/system_setting_n.bmp",
    "BMP/system_setting_over.bmp",
    "BMP/TilteBar_ess.bmp",
    "BMP/Title_Bar_Close.bmp",
    "BMP/Title_Bar_Close_a.bmp",
    "BMP/Title_Bar_Fullscreen.bmp",
    "BMP/Title_Bar_Fullscreen_a.bmp",
    "BMP/Title_Bar_Help.bmp",
    "BMP/Title_Bar_Help_a.bmp",
    "BMP/Title_Bar_Hide.bmp",
    "BMP/Title_Bar_Hide_a.bmp",
    "BMP/TitleLeft.bmp",
    "BMP/TitleRight.bmp",
    "BMP/tubro.bmp",
    "BMP/tubro_close.bmp",
    "BMP/tubro_close_over.bmp",
    "BMP/tubro_over.bmp",
    "BMP/Un_Vision_Button.bmp",
    "BMP/up.bmp",
    "BMP/up_a.bmp",
    "BMP/vga.bmp",
    "BMP/VGA_BACKGROUND.bmp",
    "BMP/VGA_BACKGROUND_Extend.bmp",
    "BMP/VGA_Closelist.bmp",
    "BMP/VGA_Closelist_Over.bmp",
    "BMP/VGA_down.bmp",
    "BMP/VGA_down_over.bmp",
    "BMP/VGA_enter.bmp",
    "BMP/VGA_enter_over.bmp",
    "BMP/VGA_fast.bmp",
    "BMP/VGA_fast_over.bmp",
    "BMP/VGA_left.bmp",
    "BMP/VGA_left_over.bmp",
    "BMP/VGA_lock.bmp",
    "BMP/VGA_lock_over.bmp",
    "BMP/VGA_menu.bmp",
    "BMP/VGA_menu_over.bmp",
    "BMP/VGA_Mode.bmp",
    "BMP/vga_n.bmp",
    "BMP/VGA_Openlist.bmp",
    "BMP/VGA_Openlist_Over.bmp",
    "BMP/vga_over.bmp",
    "BMP/VGA_pause.bmp",
    "BMP/VGA_pause_over.bmp",
    "BMP/VGA_pip.bmp",
    "BMP/VGA_pip_over.bmp",
    "BMP/VGA_play.bmp",
    "BMP/VGA_play_over.bmp",
    "BMP/VGA_record.bmp",
    "BMP/VGA_record_over.bmp",
    "BMP/VGA_recording.bmp",
    "BMP/VGA_recording_over.bmp",
    "BMP/VGA_rew.bmp",
    "BMP/VGA_rew_over.bmp",
    "BMP/VGA_righ.bmp",
    "BMP/VGA_righ_over.bmp",
    "BMP/VGA_right.bmp",
    "BMP/VGA_right_over.bmp",
    "BMP/VGA_room.bmp",
    "BMP/VGA_room_over.bmp",
    "BMP/VGA_search.bmp",
    "BMP/VGA_search_over.bmp",
    "BMP/VGA_select.bmp",
    "BMP/VGA_select_over.bmp",
    "BMP/VGA_slow.bmp",
    "BMP/VGA_slow_over.bmp",
    "BMP/VGA_Status_Bar.bmp",
    "BMP/VGA_stop.bmp",
    "BMP/VGA_stop_over.bmp",
    "BMP/VGA_stop_recording.bmp",
    "BMP/VGA_stop_recording_over.bmp",
    "BMP/vga_turbo_down.bmp",
    "BMP/vga_turbo_down_a.bmp",
    "BMP/vga_turbo_left.bmp",
    "BMP/vga_turbo_left_a.bmp",
    "BMP/vga_turbo_righ.bmp",
    "BMP/vga_turbo_righ_a.bmp",
    "BMP/vga_turbo_up.bmp",
    "BMP/vga_turbo_up_a.bmp",
    "BMP/VGA_up.bmp",
    "BMP/VGA_up_over.bmp",
    "BMP/Vision_Button.bmp",
    "BMP/zoom_in_max.bmp",
    "BMP/zoom_in_max_a.bmp",
    "BMP/zoom_n_qvga.bmp",
    "BMP/zoom_n_vga.bmp",
    "BMP/zoom_out_max.bmp",
    "BMP/zoom_out_max_a.bmp",
    "BMP/FRN_login_cancel.bmp",
    "BMP/FRN_login_cancel_over.bmp",
    "BMP/FRN_login_ok.bmp",
    "BMP/FRN_login_ok_over.bmp",
    "BMP/FRN_login_search.bmp",
    "BMP/FRN_login_search_over.bmp",
    "BMP/FRN_login_adress_book.bmp",
    "BMP/FRN_login_adress_book_a.bmp",
    "BMP/FRN_Dialog_apply.bmp",
    "BMP/FRN_Dialog_apply_over.bmp",
    "BMP/FRN_Dialog_default.bmp",
    "BMP/FRN_Dialog_default_over.bmp",
    "BMP/FRN_Dialog_ok.bmp",
    "BMP/FRN_Dialog_ok_over.bmp",
    "BMP/GRK_login_adress_book_over.bmp",
    "BMP/GRK_login_cancel.bmp",
    "BMP/GRK_login_cancel_over.bmp",
    "BMP/GRK_login_ok.bmp",
    "BMP/GRK_login_ok_over.bmp",
    "BMP/GRK_login_search.bmp",
    "BMP/GRK_login_search_over.bmp",
    "BMP/GRK_login_adress_book.bmp",
    "BMP/GRK_Dialog_apply_over.bmp",
    "BMP/GRK_Dialog_default.bmp",
    "BMP/GRK_Dialog_default_over.bmp",
    "BMP/GRK_Dialog_ok.bmp",
    "BMP/GRK_Dialog_ok_over.bmp",
    "BMP/GRK_Dialog_apply.bmp",
    "BMP/ITA_login_cancel.bmp",
    "BMP/ITA_login_cancel_over.bmp",
    "BMP/ITA_login_ok.bmp",
    "BMP/ITA_login_ok_over.bmp",
    "BMP/ITA_login_search.bmp",
    "BMP/ITA_login_search_over.bmp",
    "BMP/ITA_login_adress_book.bmp",
    "BMP/ITA_login_adress_book_over.bmp",
    "BMP/ITA_Dialog_apply_over.bmp",
    "BMP/ITA_Dialog_default.bmp",
    "BMP/ITA_Dialog_default_over.bmp",
    "BMP/ITA_Dialog_ok.bmp",
    "BMP/ITA_Dialog_ok_over.bmp",
    "BMP/ITA_Dialog_apply.bmp",
    "BMP/PTZ_light.bmp",
    "BMP/PTZ_light_over.bmp",
};

namespace
{

constexpr int kTemplate = 295;
constexpr int kStartDelayMs = 500;
// Reported for a copy that did not reach its target.
constexpr uint32_t kCopyFailedMessage = 4003;
constexpr uint32_t kPlayerFailedMessage = 4098;
constexpr const char* kPlayerProgram = "HalvexPlayer";

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

std::string ProgramPath()
{
    return g_lpAppKernelObject ? g_lpAppKernelObject->m_strProgramPath : std::string();
}

} // namespace

int CopyProgramPercent(int index)
{
    return (index + 1) * 100 / kProgramFileCount;
}

bool IsSameFolder(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return fs::is_directory(a, ec) && fs::is_directory(b, ec) && fs::equivalent(a, b, ec);
}

int CopyProgramFiles(const std::string& source, const std::string& target,
                     const std::function<void(int percent)>& progress)
{
    // Copied onto itself, every file would be emptied or left as it is, and the
    // keys would point the installation's own settings at its program folder.
    if (IsSameFolder(source, target)) return -1;
    int failures = 0;
    for (int i = 0; i < kProgramFileCount; ++i) {
        const std::string name = g_ProgramFileTable[i];
        if (!name.empty()) {
            const std::string from = Join(source, name);
            const std::string to = Join(target, name);
            std::error_code ec;
            if (fs::exists(from, ec) && !fs::equivalent(from, to, ec)) {
                ec.clear();
                fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
                if (ec) ++failures;
            }
        }
        if (progress) progress(CopyProgramPercent(i));
    }
    return failures;
}

bool WriteCopySettings(const std::string& target)
{
    const std::string file = Join(target, g_szSettingFile);
    bool ok = hx::WritePrivateProfileString(g_szSettingSection, g_szKeyRecordPath, target, file);
    ok = hx::WritePrivateProfileString(g_szSettingSection, g_szKeySnapshotPath, target, file) && ok;
    ok = hx::WritePrivateProfileString(g_szSettingSection, g_szKeyAlarmAudioPath, Join(target, "alarm.wav"),
                                       file) &&
         ok;
    return ok;
}

CCopyProgramDialog::CCopyProgramDialog(QWidget* parent, const std::string& sourcePath,
                                       const std::string& targetPath)
    : QDialog(parent), m_strSourcePath(sourcePath), m_strTargetPath(targetPath)
{
    m_pTemplate = hx::LoadDialogTemplate(kTemplate, this);
    if (!m_pTemplate) return;
    m_pTemplate->move(0, 0);
    setWindowTitle(m_pTemplate->windowTitle());
    setFixedSize(m_pTemplate->size());
    m_pProgress = hx::DialogControl<QProgressBar>(m_pTemplate, 1354);
    m_pPercent = hx::DialogControl<QLabel>(m_pTemplate, 1355);
    m_pOk = hx::DialogControl<QPushButton>(m_pTemplate, 1);
    if (m_pOk) connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    if (m_pProgress) m_pProgress->setTextVisible(false);
}

CCopyProgramDialog::~CCopyProgramDialog() = default;

int CCopyProgramDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CCopyProgramDialog::OnInitDialog()
{
    if (m_pProgress) m_pProgress->setRange(0, 100);
    ShowPercent(0);
    if (m_pOk) m_pOk->setEnabled(false);
    if (m_nTimerID == 0) m_nTimerID = startTimer(kStartDelayMs);
}

void CCopyProgramDialog::timerEvent(QTimerEvent* event)
{
    OnTimer(event->timerId());
}

void CCopyProgramDialog::OnTimer(int nIDEvent)
{
    if (nIDEvent != m_nTimerID || m_nTimerID == 0) return;
    killTimer(m_nTimerID);
    m_nTimerID = 0;
    CopyProgramTimerProc();
}

void CCopyProgramDialog::CopyProgramTimerProc()
{
    const int failures =
        CopyProgramFiles(m_strSourcePath, m_strTargetPath, [this](int percent) { ShowPercent(percent); });
    if (failures < 0) {
        m_iFailures = 1;
    } else {
        m_iFailures = failures;
        if (!WriteCopySettings(m_strTargetPath)) ++m_iFailures;
    }
    m_bFinished = true;
    if (m_pOk) m_pOk->setEnabled(true);
    if (m_iFailures > 0) hx::ShowMessage(kCopyFailedMessage);
}

void CCopyProgramDialog::ShowPercent(int percent)
{
    char text[16];
    std::snprintf(text, sizeof text, "%3d%%", percent);
    m_strPercent = text;
    // The copy holds the GUI thread, so the controls are painted as they change.
    if (m_pPercent) {
        m_pPercent->setText(QString::fromStdString(m_strPercent));
        if (isVisible()) m_pPercent->repaint();
    }
    if (m_pProgress) {
        m_pProgress->setValue(percent);
        if (isVisible()) m_pProgress->repaint();
    }
}

std::string FindLastRecordFile(const std::string& recordFolder)
{
    if (recordFolder.empty()) return {};
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(recordFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (IsRecordFileName(name) && it->is_regular_file(ec)) names.push_back(std::move(name));
    }
    // A fixed search order, so that equal times always give the same answer.
    std::sort(names.begin(), names.end());

    std::string best;
    struct timespec bestTime {
    };
    for (const std::string& name : names) {
        const std::string path = Join(recordFolder, name);
        struct stat st {
        };
        if (::stat(path.c_str(), &st) != 0) continue;
        const bool later = st.st_mtim.tv_sec > bestTime.tv_sec ||
                           (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec > bestTime.tv_nsec);
        if (best.empty() || later) {
            best = path;
            bestTime = st.st_mtim;
        }
    }
    return best;
}

std::string FindLastRecordFile()
{
    return g_lpAppKernelObject ? FindLastRecordFile(g_lpAppKernelObject->m_strRecordPath) : std::string();
}

bool RunCopyProgram(QWidget* parent)
{
    // Every folder here hangs below the root folder, the system folder's too.
    const std::string start = "/";
    CDlgGetPath chooser(parent);
    chooser.SetPath(start);
    if (chooser.DoModal() != CDlgGetPath::IDOK) return false;
    const std::string target = chooser.GetPath();
    const std::string source = ProgramPath();
    if (IsSameFolder(source, target)) {
        hx::ShowMessage(kCopyFailedMessage);
        return false;
    }
    std::error_code ec;
    fs::create_directory(Join(target, "BMP"), ec); // an existing folder or a failure is fine here

    CCopyProgramDialog dialog(parent, source, target);
    dialog.DoModal();
    return true;
}

bool PlayLastRecord()
{
    const std::string program = Join(ProgramPath(), kPlayerProgram);
    std::vector<std::string> args;
    // The path is one argument whatever it holds; no shell reads it.
    const std::string record = FindLastRecordFile();
    if (!record.empty()) args.push_back(record);
    if (!hx::StartProcess(program, args)) {
        hx::ShowMessage(kPlayerFailedMessage);
        return false;
    }
    return true;
}
