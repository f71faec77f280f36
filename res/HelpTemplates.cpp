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
    t.controls = {
        {IDOK, K::PushButton, "OK", 110, 246, 50, 19, TabStop, {}, 0},
        {-1, K::Picture, {}, 84, 39, 35, 44, 0, {}, IDB_GUIDE_DIP},
        {-1, K::Picture, {}, 14, 15, 233, 17, 0, {}, IDB_GUIDE_STEP1},
        {-1, K::Picture, {}, 12, 90, 233, 17, 0, {}, IDB_GUIDE_STEP2},
        {-1, K::Picture, {}, 10, 132, 233, 17, 0, {}, IDB_GUIDE_STEP3},
        {-1, K::Picture, {}, 7, 175, 233, 17, 0, {}, IDB_GUIDE_STEP4},
        {-1, K::GroupBox, {}, 6, 0, 258, 240, 0, {}, 0},
        {-1, K::Picture, {}, 12, 217, 233, 17, 0, {}, IDB_GUIDE_STEP5},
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
    t.controls = {
        {IDOK, K::DefPushButton, "확인", 96, 222, 50, 14, TabStop, {}, 0},
        {-1, K::GroupBox, {}, 2, 1, 244, 213, 0, {}, 0},
        {-1, K::Picture, {}, 20, 15, 188, 23, 0, {}, IDB_ERROR_HEADING},
        {-1, K::Picture, {}, 10, 54, 211, 23, 0, {}, IDB_ERROR_STEP1},
        {-1, K::Picture, {}, 92, 81, 35, 41, 0, {}, IDB_ERROR_DIP},
        {-1, K::Picture, {}, 6, 127, 234, 23, 0, {}, IDB_ERROR_STEP2},
        {-1, K::Picture, {}, 6, 156, 234, 23, 0, {}, IDB_ERROR_STEP3},
        {-1, K::Picture, {}, 6, 186, 231, 23, 0, {}, IDB_ERROR_STEP4},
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
