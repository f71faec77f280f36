// Templates 138 and 155: the setting guide and the error help, pictures around one closing button.
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

namespace res {

namespace {

DialogTemplate MakeSettingGuide()
{
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_SETTING_GUIDE;
    t.caption = QStringLiteral("QB-ORBEX Setting Help");
    t.cx = 271;
    t.cy = 276;
    t.fontPointSize = 8;
    t.description = QStringLiteral("The five steps of a module configuration");
    t.controls = {
        {IDOK, K::PushButton, "OK", 110, 246, 50, 19, TabStop, {}, 0},
        Described({-1, K::Picture, {}, 84, 39, 35, 44, 0, {}, IDB_GUIDE_DIP},
                  {"DIP switch in configuration mode",
                   {},
                   "The module's DIP switch set to configuration mode"}),
        Described({-1, K::Picture, {}, 14, 15, 233, 17, 0, {}, IDB_GUIDE_STEP1},
                  {"1. DIP S/W를 아래 그림과 같이 Configuration mode로 설정합니다.",
                   {},
                   "1. Set the DIP switch to configuration mode, as in the picture below."}),
        Described({-1, K::Picture, {}, 12, 90, 233, 17, 0, {}, IDB_GUIDE_STEP2},
                  {"2. Connect 버튼을 누릅니다.", {}, "2. Press the Connect button."}),
        Described({-1, K::Picture, {}, 10, 132, 233, 17, 0, {}, IDB_GUIDE_STEP3},
                  {"3. QB-ORBEX Configuration 내용을 선택합니다.",
                   {},
                   "3. Choose the settings under QB-ORBEX Configuration."}),
        Described({-1, K::Picture, {}, 7, 175, 233, 17, 0, {}, IDB_GUIDE_STEP4},
                  {"4. QB-ORBEX 설정실행 버튼을 누릅니다.",
                   {},
                   "4. Press the QB-ORBEX 설정실행 button (configure the module)."}),
        Described({-1, K::GroupBox, {}, 6, 0, 258, 240, 0, {}, 0}, {"Setting steps"}),
        Described({-1, K::Picture, {}, 12, 217, 233, 17, 0, {}, IDB_GUIDE_STEP5},
                  {"5. 설정 후 반드시 하드웨어 리셋(SW1 ON)을 하여 주어야 합니다.",
                   {},
                   "5. After the setting, the module must be reset by hardware (SW1 ON)."}),
    };
    return t;
}

DialogTemplate MakeComError()
{
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_COM_ERROR;
    t.caption = QStringLiteral("설정 오류에 대한 도움말");
    t.cx = 251;
    t.cy = 240;
    t.fontPointSize = 9;
    t.description = QStringLiteral("Help on setting errors: what to do when the module did "
                                   "not answer");
    t.controls = {
        Described({IDOK, K::DefPushButton, "확인", 96, 222, 50, 14, TabStop, {}, 0},
                  {{}, {}, "OK: closes this help"}),
        Described({-1, K::GroupBox, {}, 2, 1, 244, 213, 0, {}, 0}, {"What to do"}),
        Described({-1, K::Picture, {}, 20, 15, 188, 23, 0, {}, IDB_ERROR_HEADING},
                  {"QB-ORBEX와 시리얼 통신포트 설정이 틀리면 통신이 불가능하거나, QB-ORBEX의 "
                   "설정이 안됩니다.",
                   {},
                   "When the serial port settings of the PC and of the QB-ORBEX differ, they "
                   "cannot talk, or the QB-ORBEX cannot be configured."}),
        Described({-1, K::Picture, {}, 10, 54, 211, 23, 0, {}, IDB_ERROR_STEP1},
                  {"1. DIP S/W를 아래와 같이 Factory Mode로 놓고 리셋(SW1 ON)을 합니다.",
                   {},
                   "1. Set the DIP switch to factory mode as shown below, and reset (SW1 ON)."}),
        Described(
            {-1, K::Picture, {}, 92, 81, 35, 41, 0, {}, IDB_ERROR_DIP},
            {"DIP switch in factory mode", {}, "The module's DIP switch set to factory mode"}),
        Described({-1, K::Picture, {}, 6, 127, 234, 23, 0, {}, IDB_ERROR_STEP2},
                  {"2. Disconnect 와 시리얼 통신포트 설정 버튼을 누릅니다.",
                   {},
                   "2. Press Disconnect, then 시리얼 통신포트 설정 (Port Setting)."}),
        Described({-1, K::Picture, {}, 6, 156, 234, 23, 0, {}, IDB_ERROR_STEP3},
                  {"3. 통신포트 속도(baud rate)를 115,200 bps로 설정합니다. Port등 통신포트 "
                   "환경이 맞는지 확인합니다.",
                   {},
                   "3. Set the port's baud rate to 115,200 bps, and check that the port and "
                   "its other settings are right."}),
        Described({-1, K::Picture, {}, 6, 186, 231, 23, 0, {}, IDB_ERROR_STEP4},
                  {"4. Setting Guide 버튼을 눌러 나타나는 도움말을 따라 설정합니다.",
                   {},
                   "4. Press Setting Guide, and configure the module as its help shows."}),
    };
    return t;
}

} // namespace

const DialogTemplate& SettingGuideTemplate()
{
    static const DialogTemplate t = MakeSettingGuide();
    return t;
}

const DialogTemplate& ComErrorTemplate()
{
    static const DialogTemplate t = MakeComError();
    return t;
}

} // namespace res
