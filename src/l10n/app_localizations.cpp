/*
 * Looks up interface texts by key in a table compiled into the program, with one column per
 * language. On first use the rows are turned into one hash per language, held in a function-local
 * static that later objects share. A constructor reduces its locale to a language code and keeps
 * pointers to that language's hash and to the English one. t() then tries the language, English
 * and finally the key itself. A further language has to be added to the count, the code list, all
 * rows and the native names together.
 */
#include "l10n/app_localizations.h"

#include <array>
#include <string>

namespace {

// Sizes both the list of codes and the texts of a row, and bounds the loop that builds the hashes.
// The compiler rejects a row with more texts than this, but accepts one with fewer and fills the
// rest with null pointers, which literal() cannot measure. So when this number grows, all rows
// have to grow with it.
constexpr std::size_t kLanguageCount = 5;

// Column order of kRows, which is also the order of the table's languages.
constexpr std::array<const char16_t *, kLanguageCount> kLanguages
    = {u"en", u"zh", u"th", u"lo", u"vi"};

// One entry of the table: a key and its text in each language, matched to kLanguages by position
// alone. It holds plain pointers to string literals, which lets kRows be constexpr and need no
// construction at program start; the QString objects are made later, in buildLocalizedValues().
struct Row
{
    // The name callers pass to t(), matched exactly and with regard to case. If two rows had the
    // same key, the later one would replace the earlier in all languages, because the hashes are
    // filled by insert() in row order.
    const char16_t *key;
    std::array<const char16_t *, kLanguageCount> texts; // en, zh, th, lo, vi
};

// Labels that a screen follows directly with a value ("order_no", "plan_label", the amounts and
// times) end in their own separator; labels of the account dialog get "：" from the screen.
// clang-format off
constexpr Row kRows[] = {
    // Splash screen
    {u"app_subtitle", {u"Secure · Fast · Stable", u"安全 · 快速 · 稳定", u"ปลอดภัย · รวดเร็ว · เสถียร", u"ປອດໄພ · ວ່ອງໄວ · ໝັ້ນຄົງ", u"An toàn · Nhanh chóng · Ổn định"}},

    // Sign-in, registration and password reset
    {u"title_login", {u"Login", u"登录", u"เข้าสู่ระบบ", u"ເຂົ້າສູ່ລະບົບ", u"Đăng nhập"}},
    {u"welcome_back", {u"Welcome back", u"欢迎回来", u"ยินดีต้อนรับกลับมา", u"ຍິນດີຕ້ອນຮັບກັບມາ", u"Chào mừng bạn trở lại"}},
    {u"email", {u"Email", u"邮箱", u"อีเมล", u"ອີເມວ", u"Địa chỉ email"}},
    {u"password", {u"Password", u"密码", u"รหัสผ่าน", u"ລະຫັດຜ່ານ", u"Mật khẩu"}},
    {u"enter_email", {u"Please enter email", u"请输入邮箱", u"กรุณากรอกอีเมล", u"ກະລຸນາປ້ອນອີເມວ", u"Vui lòng nhập email"}},
    {u"invalid_email", {u"Please enter a valid email address", u"请输入有效的邮箱地址", u"กรุณากรอกอีเมลที่ถูกต้อง", u"ກະລຸນາປ້ອນອີເມວທີ່ຖືກຕ້ອງ", u"Vui lòng nhập địa chỉ email hợp lệ"}},
    {u"clear", {u"Clear", u"清除", u"ล้าง", u"ລ້າງ", u"Xóa"}},
    {u"remember_me", {u"Remember me", u"记住我", u"จดจำฉัน", u"ຈື່ຂ້ອຍໄວ້", u"Ghi nhớ đăng nhập"}},
    {u"login", {u"Login", u"登录", u"เข้าสู่ระบบ", u"ເຂົ້າສູ່ລະບົບ", u"Đăng nhập"}},
    {u"forgot_password", {u"Forgot password", u"忘记密码", u"ลืมรหัสผ่าน", u"ລືມລະຫັດຜ່ານ", u"Quên mật khẩu"}},
    {u"register_account", {u"Register", u"注册账号", u"สมัครสมาชิก", u"ລົງທະບຽນບັນຊີ", u"Đăng ký tài khoản"}},
    {u"language", {u"Language", u"语言", u"ภาษา", u"ພາສາ", u"Ngôn ngữ"}},
    {u"register_title", {u"Create account", u"创建账号", u"สร้างบัญชี", u"ສ້າງບັນຊີ", u"Tạo tài khoản"}},
    {u"register_subtitle", {u"Sign up to start your secure connection", u"注册账号，开启安全连接", u"สมัครสมาชิกเพื่อเริ่มการเชื่อมต่อที่ปลอดภัย", u"ລົງທະບຽນເພື່ອເລີ່ມການເຊື່ອມຕໍ່ທີ່ປອດໄພ", u"Đăng ký để bắt đầu kết nối an toàn"}},
    {u"confirm_password", {u"Confirm password", u"确认密码", u"ยืนยันรหัสผ่าน", u"ຢືນຢັນລະຫັດຜ່ານ", u"Xác nhận mật khẩu"}},
    {u"verify_code", {u"Verify code", u"邮箱验证码", u"รหัสยืนยันทางอีเมล", u"ລະຫັດຢືນຢັນທາງອີເມວ", u"Mã xác minh email"}},
    {u"send_code", {u"Send code", u"发送验证码", u"ส่งรหัส", u"ສົ່ງລະຫັດ", u"Gửi mã"}},
    {u"invite_code", {u"Invite code (optional)", u"邀请码（可选）", u"รหัสเชิญ (ไม่บังคับ)", u"ລະຫັດເຊີນ (ບໍ່ບັງຄັບ)", u"Mã mời (không bắt buộc)"}},
    {u"register", {u"Register", u"注册", u"สมัครสมาชิก", u"ລົງທະບຽນ", u"Đăng ký"}},
    {u"have_account", {u"Already have an account?", u"已有账号？", u"มีบัญชีอยู่แล้ว?", u"ມີບັນຊີແລ້ວບໍ?", u"Đã có tài khoản?"}},
    {u"login_now", {u"Log in now", u"立即登录", u"เข้าสู่ระบบเลย", u"ເຂົ້າສູ່ລະບົບດຽວນີ້", u"Đăng nhập ngay"}},
    {u"enter_confirm_password", {u"Please enter the password again", u"请再次输入密码", u"กรุณากรอกรหัสผ่านอีกครั้ง", u"ກະລຸນາປ້ອນລະຫັດຜ່ານອີກຄັ້ງ", u"Vui lòng nhập lại mật khẩu"}},
    {u"enter_verify_code", {u"Please enter the code from the email", u"请输入邮件中的验证码", u"กรุณากรอกรหัสยืนยันจากอีเมล", u"ກະລຸນາປ້ອນລະຫັດຢືນຢັນຈາກອີເມວ", u"Vui lòng nhập mã xác minh trong email"}},
    {u"password_mismatch", {u"Passwords do not match", u"两次密码不一致", u"รหัสผ่านไม่ตรงกัน", u"ລະຫັດຜ່ານບໍ່ກົງກັນ", u"Mật khẩu không khớp"}},
    {u"success_sent_code", {u"Code sent", u"验证码已发送", u"ส่งรหัสแล้ว", u"ສົ່ງລະຫັດແລ້ວ", u"Đã gửi mã"}},
    {u"failed_sent_code", {u"Send failed", u"发送失败", u"ส่งไม่สำเร็จ", u"ສົ່ງບໍ່ສຳເລັດ", u"Gửi không thành công"}},
    {u"failed", {u"Failed", u"操作失败", u"ดำเนินการไม่สำเร็จ", u"ດຳເນີນການບໍ່ສຳເລັດ", u"Thao tác không thành công"}},
    {u"network_unavailable", {u"Network unavailable, please check connection", u"网络不可用，请检查连接", u"เครือข่ายไม่พร้อมใช้งาน กรุณาตรวจสอบการเชื่อมต่อ", u"ເຄືອຂ່າຍບໍ່ພ້ອມໃຊ້ງານ, ກະລຸນາກວດສອບການເຊື່ອມຕໍ່", u"Mạng không khả dụng, vui lòng kiểm tra kết nối"}},
    {u"server_unreachable", {u"Cannot reach server, please try again later", u"无法连接服务器，请稍后重试", u"ไม่สามารถเชื่อมต่อเซิร์ฟเวอร์ได้ กรุณาลองใหม่ภายหลัง", u"ບໍ່ສາມາດເຊື່ອມຕໍ່ເຊີບເວີໄດ້, ກະລຸນາລອງໃໝ່ພາຍຫຼັງ", u"Không thể kết nối máy chủ, vui lòng thử lại sau"}},
    {u"success_register", {u"Registered successfully", u"注册成功", u"สมัครสมาชิกสำเร็จ", u"ລົງທະບຽນສຳເລັດ", u"Đăng ký thành công"}},
    {u"reset_password_desc", {u"Please enter your email, code and new password", u"请输入邮箱、验证码与新密码", u"กรุณากรอกอีเมล รหัสยืนยัน และรหัสผ่านใหม่", u"ກະລຸນາປ້ອນອີເມວ, ລະຫັດຢືນຢັນ ແລະ ລະຫັດຜ່ານໃໝ່", u"Vui lòng nhập email, mã xác minh và mật khẩu mới"}},
    {u"resend", {u"Resend", u"重新发送", u"ส่งอีกครั้ง", u"ສົ່ງອີກຄັ້ງ", u"Gửi lại"}},
    {u"submit", {u"Submit", u"提交", u"ยืนยัน", u"ຢືນຢັນ", u"Xác nhận"}},
    {u"back_login", {u"Back to login", u"返回登录", u"กลับไปหน้าเข้าสู่ระบบ", u"ກັບໄປໜ້າເຂົ້າສູ່ລະບົບ", u"Quay lại đăng nhập"}},
    {u"success_reset", {u"Password reset successfully", u"重置成功", u"รีเซ็ตรหัสผ่านสำเร็จ", u"ຕັ້ງລະຫັດຜ່ານໃໝ່ສຳເລັດ", u"Đặt lại mật khẩu thành công"}},
    {u"password_too_short", {u"Password must be at least 6 characters", u"密码长度至少6位", u"รหัสผ่านต้องมีอย่างน้อย 6 ตัวอักษร", u"ລະຫັດຜ່ານຕ້ອງມີຢ່າງໜ້ອຍ 6 ຕົວອັກສອນ", u"Mật khẩu phải có ít nhất 6 ký tự"}},
    {u"enter_password", {u"Please enter password", u"请输入密码", u"กรุณากรอกรหัสผ่าน", u"ກະລຸນາປ້ອນລະຫັດຜ່ານ", u"Vui lòng nhập mật khẩu"}},

    // Dashboard and node drawer
    {u"connected", {u"Connected", u"已连接", u"เชื่อมต่อแล้ว", u"ເຊື່ອມຕໍ່ແລ້ວ", u"Đã kết nối"}},
    {u"disconnected", {u"Disconnected", u"未连接", u"ไม่ได้เชื่อมต่อ", u"ບໍ່ໄດ້ເຊື່ອມຕໍ່", u"Chưa kết nối"}},
    {u"choose_node", {u"Select node", u"选择节点", u"เลือกเซิร์ฟเวอร์", u"ເລືອກເຊີບເວີ", u"Chọn máy chủ"}},
    {u"no_plan", {u"No plan", u"无套餐", u"ไม่มีแพ็กเกจ", u"ບໍ່ມີແພັກເກັດ", u"Chưa có gói"}},
    {u"expired", {u"Expired", u"已到期", u"หมดอายุแล้ว", u"ໝົດອາຍຸແລ້ວ", u"Đã hết hạn"}},
    {u"lifetime_valid", {u"Lifetime", u"长期有效", u"ใช้ได้ตลอดชีพ", u"ໃຊ້ໄດ້ຕະຫຼອດຊີບ", u"Vĩnh viễn"}},
    {u"days", {u"days", u"天", u"วัน", u"ມື້", u"ngày"}},
    {u"hours", {u"hours", u"小时", u"ชั่วโมง", u"ຊົ່ວໂມງ", u"giờ"}},
    {u"minutes", {u"minutes", u"分钟", u"นาที", u"ນາທີ", u"phút"}},
    {u"connect_failed", {u"Connection failed", u"连接失败", u"เชื่อมต่อไม่สำเร็จ", u"ເຊື່ອມຕໍ່ບໍ່ສຳເລັດ", u"Kết nối không thành công"}},
    {u"disconnect_failed", {u"Disconnection failed", u"断开连接失败", u"ตัดการเชื่อมต่อไม่สำเร็จ", u"ຕັດການເຊື່ອມຕໍ່ບໍ່ສຳເລັດ", u"Ngắt kết nối không thành công"}},
    {u"connecting", {u"Connecting…", u"正在连接…", u"กำลังเชื่อมต่อ…", u"ກຳລັງເຊື່ອມຕໍ່…", u"Đang kết nối…"}},
    {u"disconnecting", {u"Disconnecting…", u"正在断开…", u"กำลังยกเลิกการเชื่อมต่อ…", u"ກຳລັງຕັດການເຊື່ອມຕໍ່…", u"Đang ngắt kết nối…"}},
    {u"cancel_connect", {u"Cancel connecting", u"取消连接", u"ยกเลิกการเชื่อมต่อ", u"ຍົກເລີກການເຊື່ອມຕໍ່", u"Hủy kết nối"}},
    {u"no_plan_hint", {u"You have no plan yet. Choose one to get nodes.", u"您还没有套餐，购买套餐后即可使用节点。", u"คุณยังไม่มีแพ็กเกจ เลือกแพ็กเกจเพื่อรับเซิร์ฟเวอร์", u"ທ່ານຍັງບໍ່ມີແພັກເກັດ, ເລືອກແພັກເກັດເພື່ອຮັບເຊີບເວີ", u"Bạn chưa có gói nào. Hãy chọn một gói để có máy chủ."}},
    {u"view_plans", {u"View plans", u"查看套餐", u"ดูแพ็กเกจ", u"ເບິ່ງແພັກເກັດ", u"Xem các gói"}},
    {u"refresh_failed", {u"Could not refresh the node list. Check your connection and try again.", u"无法刷新节点列表，请检查网络后重试。", u"ไม่สามารถรีเฟรชรายการเซิร์ฟเวอร์ได้ ตรวจสอบการเชื่อมต่อแล้วลองอีกครั้ง", u"ບໍ່ສາມາດໂຫຼດລາຍການເຊີບເວີໃໝ່ໄດ້, ກວດສອບການເຊື່ອມຕໍ່ແລ້ວລອງໃໝ່", u"Không thể làm mới danh sách máy chủ. Hãy kiểm tra kết nối và thử lại."}},
    {u"no_nodes", {u"No available nodes", u"暂无可用节点", u"ไม่มีเซิร์ฟเวอร์ที่ใช้งานได้", u"ບໍ່ມີເຊີບເວີທີ່ໃຊ້ງານໄດ້", u"Không có máy chủ khả dụng"}},
    {u"speed_test", {u"Speed Test", u"测速", u"ทดสอบความเร็ว", u"ທົດສອບຄວາມໄວ", u"Kiểm tra tốc độ"}},
    {u"refresh", {u"Refresh", u"刷新", u"รีเฟรช", u"ໂຫຼດໃໝ່", u"Làm mới"}},
    {u"timeout", {u"Timeout", u"超时", u"หมดเวลา", u"ໝົດເວລາ", u"Hết thời gian chờ"}},

    // Navigation drawer
    {u"menu_plans", {u"Plans", u"订阅套餐", u"แพ็กเกจ", u"ແພັກເກັດ", u"Gói dịch vụ"}},
    {u"menu_orders", {u"My Orders", u"我的订单", u"คำสั่งซื้อของฉัน", u"ຄຳສັ່ງຊື້ຂອງຂ້ອຍ", u"Đơn hàng của tôi"}},
    {u"menu_redeem", {u"Redeem", u"充值卡兑换", u"แลกบัตรของขวัญ", u"ແລກບັດຂອງຂວັນ", u"Đổi thẻ quà tặng"}},
    {u"menu_announcements", {u"Announcements", u"公告", u"ประกาศ", u"ປະກາດ", u"Thông báo"}},
    {u"menu_website", {u"Website", u"官网", u"เว็บไซต์", u"ເວັບໄຊ", u"Trang web chính thức"}},
    {u"menu_settings", {u"Settings", u"设置", u"การตั้งค่า", u"ການຕັ້ງຄ່າ", u"Cài đặt"}},
    {u"menu_logout", {u"Logout", u"退出登录", u"ออกจากระบบ", u"ອອກຈາກລະບົບ", u"Đăng xuất"}},
    {u"open_website_failed", {u"Failed to open website", u"无法打开官网", u"ไม่สามารถเปิดเว็บไซต์ได้", u"ບໍ່ສາມາດເປີດເວັບໄຊໄດ້", u"Không thể mở trang web"}},
    {u"expires_at", {u"Expires at:", u"到期时间：", u"หมดอายุ:", u"ໝົດອາຍຸ:", u"Hết hạn:"}},

    // Plan screen
    {u"appbar_plans", {u"Subscription Plans", u"订阅套餐", u"แพ็กเกจสมาชิก", u"ແພັກເກັດສະມາຊິກ", u"Gói đăng ký"}},
    {u"no_plans", {u"No plans", u"暂无套餐", u"ยังไม่มีแพ็กเกจ", u"ຍັງບໍ່ມີແພັກເກັດ", u"Chưa có gói dịch vụ nào"}},
    {u"available_traffic", {u"Available traffic", u"可用流量", u"ปริมาณข้อมูลที่ใช้ได้", u"ປະລິມານຂໍ້ມູນທີ່ໃຊ້ໄດ້", u"Dung lượng khả dụng"}},
    {u"place_order", {u"Buy now", u"下单", u"สั่งซื้อ", u"ສັ່ງຊື້", u"Đặt mua"}},
    {u"cycle_month", {u"Monthly", u"月付", u"รายเดือน", u"ລາຍເດືອນ", u"Theo tháng"}},
    {u"cycle_quarter", {u"Quarterly", u"季付", u"รายไตรมาส", u"ລາຍໄຕມາດ", u"Theo quý"}},
    {u"cycle_half_year", {u"Semi-annually", u"半年付", u"รายครึ่งปี", u"ລາຍເຄິ່ງປີ", u"Nửa năm"}},
    {u"cycle_year", {u"Yearly", u"年付", u"รายปี", u"ລາຍປີ", u"Theo năm"}},
    {u"cycle_two_year", {u"2 years", u"两年付", u"ราย 2 ปี", u"ລາຍ 2 ປີ", u"2 năm"}},
    {u"cycle_three_year", {u"3 years", u"三年付", u"ราย 3 ปี", u"ລາຍ 3 ປີ", u"3 năm"}},
    {u"cycle_one_time", {u"One-time", u"一次性", u"ครั้งเดียว", u"ຄັ້ງດຽວ", u"Một lần"}},
    {u"select_cycle_first", {u"Please select a billing cycle first", u"请先选择付费周期", u"กรุณาเลือกรอบการชำระเงินก่อน", u"ກະລຸນາເລືອກຮອບການຊຳລະເງິນກ່ອນ", u"Vui lòng chọn chu kỳ thanh toán trước"}},
    {u"create_order_failed", {u"Failed to create order", u"创建订单失败", u"สร้างคำสั่งซื้อไม่สำเร็จ", u"ສ້າງຄຳສັ່ງຊື້ບໍ່ສຳເລັດ", u"Tạo đơn hàng không thành công"}},
    {u"confirm_subscription", {u"Confirm subscription", u"确认订阅", u"ยืนยันการสมัครแพ็กเกจ", u"ຢືນຢັນການສະໝັກແພັກເກັດ", u"Xác nhận đăng ký"}},
    // The dialog appends a blank, the plan, " - ", the cycle and "？".
    {u"confirm_subscription_message", {u"Are you sure you want to subscribe to", u"确定订阅", u"คุณต้องการสมัคร", u"ທ່ານຕ້ອງການສະໝັກ", u"Bạn có chắc chắn muốn đăng ký"}},
    {u"cancel", {u"Cancel", u"取消", u"ยกเลิก", u"ຍົກເລີກ", u"Hủy"}},
    {u"pay", {u"Pay", u"支付", u"ชำระเงิน", u"ຊຳລະເງິນ", u"Thanh toán"}},
    {u"pending_order_title", {u"Unpaid order", u"存在待支付订单", u"มีคำสั่งซื้อที่ยังไม่ชำระ", u"ມີຄຳສັ່ງຊື້ທີ່ຍັງບໍ່ຊຳລະ", u"Có đơn hàng chưa thanh toán"}},
    {u"pending_order_content", {u"You have an unpaid order. Please pay for it or cancel it in My Orders before placing a new one.", u"您有尚未支付的订单，请先在“我的订单”中完成支付或取消后再下单。", u"คุณมีคำสั่งซื้อที่ยังไม่ได้ชำระ กรุณาชำระเงินหรือยกเลิกในคำสั่งซื้อของฉันก่อนสั่งซื้อใหม่", u"ທ່ານມີຄຳສັ່ງຊື້ທີ່ຍັງບໍ່ໄດ້ຊຳລະ, ກະລຸນາຊຳລະເງິນ ຫຼື ຍົກເລີກໃນຄຳສັ່ງຊື້ຂອງຂ້ອຍກ່ອນສັ່ງຊື້ໃໝ່", u"Bạn có đơn hàng chưa thanh toán. Vui lòng thanh toán hoặc hủy đơn trong mục Đơn hàng của tôi trước khi đặt đơn mới."}},
    {u"go_to_orders", {u"Go to orders", u"前往订单", u"ไปที่คำสั่งซื้อ", u"ໄປທີ່ຄຳສັ່ງຊື້", u"Đến đơn hàng"}},
    {u"select_payment_method", {u"Select payment method", u"选择支付方式", u"เลือกวิธีชำระเงิน", u"ເລືອກວິທີຊຳລະເງິນ", u"Chọn phương thức thanh toán"}},
    {u"no_payment_methods", {u"No payment methods available", u"暂无可用的支付方式", u"ไม่มีวิธีชำระเงินที่ใช้งานได้", u"ບໍ່ມີວິທີຊຳລະເງິນທີ່ໃຊ້ງານໄດ້", u"Không có phương thức thanh toán khả dụng"}},
    {u"invoke_payment_failed", {u"Failed to start payment", u"发起支付失败", u"ไม่สามารถเริ่มการชำระเงินได้", u"ບໍ່ສາມາດເລີ່ມການຊຳລະເງິນໄດ້", u"Không thể khởi tạo thanh toán"}},
    {u"retry", {u"Retry", u"重试", u"ลองใหม่", u"ລອງໃໝ່", u"Thử lại"}},

    // Payment status screen
    {u"payment_status", {u"Payment status", u"支付状态", u"สถานะการชำระเงิน", u"ສະຖານະການຊຳລະເງິນ", u"Trạng thái thanh toán"}},
    {u"order_number", {u"Order number: ", u"订单号：", u"หมายเลขคำสั่งซื้อ: ", u"ເລກຄຳສັ່ງຊື້: ", u"Mã đơn hàng: "}},
    {u"pay_link_opened_hint", {u"The payment page has opened in your browser. Please complete the payment there.", u"已在浏览器中打开支付页面，请在浏览器中完成支付", u"เปิดหน้าชำระเงินในเบราว์เซอร์แล้ว กรุณาชำระเงินให้เสร็จสิ้นในเบราว์เซอร์", u"ເປີດໜ້າຊຳລະເງິນໃນບຣາວເຊີແລ້ວ, ກະລຸນາຊຳລະເງິນໃຫ້ສຳເລັດໃນບຣາວເຊີ", u"Trang thanh toán đã được mở trong trình duyệt. Vui lòng hoàn tất thanh toán tại đó."}},
    {u"pay_scan_hint", {u"Copy the payment details below and open them in your payment app to pay", u"请复制下方支付内容，在支付应用中打开并完成支付", u"กรุณาคัดลอกข้อมูลการชำระเงินด้านล่าง แล้วเปิดในแอปชำระเงินเพื่อชำระ", u"ກະລຸນາສຳເນົາຂໍ້ມູນການຊຳລະເງິນຂ້າງລຸ່ມນີ້ ແລ້ວເປີດໃນແອັບຊຳລະເງິນເພື່ອຊຳລະ", u"Vui lòng sao chép nội dung thanh toán bên dưới và mở trong ứng dụng thanh toán"}},
    {u"copy", {u"Copy", u"复制", u"คัดลอก", u"ສຳເນົາ", u"Sao chép"}},
    {u"copied", {u"Copied", u"已复制", u"คัดลอกแล้ว", u"ສຳເນົາແລ້ວ", u"Đã sao chép"}},
    {u"pay_link_not_opened_hint", {u"The payment page could not be opened in a browser. Open the link below on any device, or scan the code, to pay.", u"无法在浏览器中打开支付页面，请在任意设备上打开下方链接或扫描二维码完成支付", u"ไม่สามารถเปิดหน้าชำระเงินในเบราว์เซอร์ได้ กรุณาเปิดลิงก์ด้านล่างบนอุปกรณ์ใดก็ได้ หรือสแกนคิวอาร์โค้ดเพื่อชำระเงิน", u"ບໍ່ສາມາດເປີດໜ້າຊຳລະເງິນໃນບຣາວເຊີໄດ້, ກະລຸນາເປີດລິ້ງຂ້າງລຸ່ມນີ້ໃນອຸປະກອນໃດກໍໄດ້ ຫຼື ສະແກນຄິວອາໂຄດເພື່ອຊຳລະເງິນ", u"Không thể mở trang thanh toán trong trình duyệt. Hãy mở liên kết bên dưới trên bất kỳ thiết bị nào hoặc quét mã để thanh toán."}},
    {u"reopen_payment", {u"Reopen payment page", u"重新打开支付页面", u"เปิดหน้าชำระเงินอีกครั้ง", u"ເປີດໜ້າຊຳລະເງິນອີກຄັ້ງ", u"Mở lại trang thanh toán"}},
    {u"i_paid", {u"I have paid", u"我已支付", u"ฉันชำระเงินแล้ว", u"ຂ້ອຍຊຳລະເງິນແລ້ວ", u"Tôi đã thanh toán"}},
    {u"back_home", {u"Back to home", u"返回首页", u"กลับหน้าหลัก", u"ກັບໜ້າຫຼັກ", u"Về trang chủ"}},
    {u"payment_not_received", {u"Payment not received yet", u"尚未收到付款", u"ยังไม่ได้รับการชำระเงิน", u"ຍັງບໍ່ໄດ້ຮັບການຊຳລະເງິນ", u"Chưa nhận được thanh toán"}},
    {u"pay_success", {u"Payment successful", u"支付成功", u"ชำระเงินสำเร็จ", u"ຊຳລະເງິນສຳເລັດ", u"Thanh toán thành công"}},
    {u"cannot_open_pay_link", {u"Cannot open the payment link", u"无法打开支付链接", u"ไม่สามารถเปิดลิงก์ชำระเงินได้", u"ບໍ່ສາມາດເປີດລິ້ງຊຳລະເງິນໄດ້", u"Không thể mở liên kết thanh toán"}},
    {u"open_pay_failed", {u"Failed to open payment", u"打开支付失败", u"เปิดการชำระเงินไม่สำเร็จ", u"ເປີດການຊຳລະເງິນບໍ່ສຳເລັດ", u"Mở thanh toán không thành công"}},
    {u"cancel_order", {u"Cancel order", u"取消订单", u"ยกเลิกคำสั่งซื้อ", u"ຍົກເລີກຄຳສັ່ງຊື້", u"Hủy đơn hàng"}},
    {u"order_cancelled", {u"Order cancelled", u"订单已取消", u"ยกเลิกคำสั่งซื้อแล้ว", u"ຍົກເລີກຄຳສັ່ງຊື້ແລ້ວ", u"Đã hủy đơn hàng"}},
    {u"cancel_failed", {u"Failed to cancel order", u"取消失败", u"ยกเลิกไม่สำเร็จ", u"ຍົກເລີກບໍ່ສຳເລັດ", u"Hủy đơn hàng không thành công"}},

    // Order list and order details
    {u"my_orders", {u"My Orders", u"我的订单", u"คำสั่งซื้อของฉัน", u"ຄຳສັ່ງຊື້ຂອງຂ້ອຍ", u"Đơn hàng của tôi"}},
    {u"no_orders", {u"No orders yet", u"暂无订单", u"ยังไม่มีคำสั่งซื้อ", u"ຍັງບໍ່ມີຄຳສັ່ງຊື້", u"Chưa có đơn hàng nào"}},
    {u"unknown_plan", {u"Unknown plan", u"未知套餐", u"แพ็กเกจที่ไม่รู้จัก", u"ແພັກເກັດທີ່ບໍ່ຮູ້ຈັກ", u"Gói không xác định"}},
    {u"order_status_pending", {u"Pending payment", u"待支付", u"รอชำระเงิน", u"ລໍຖ້າຊຳລະເງິນ", u"Chờ thanh toán"}},
    {u"order_status_processing", {u"Processing", u"开通中", u"กำลังดำเนินการ", u"ກຳລັງດຳເນີນການ", u"Đang xử lý"}},
    {u"order_status_cancelled", {u"Cancelled", u"已取消", u"ยกเลิกแล้ว", u"ຍົກເລີກແລ້ວ", u"Đã hủy"}},
    {u"order_status_completed", {u"Completed", u"已完成", u"เสร็จสมบูรณ์", u"ສຳເລັດແລ້ວ", u"Đã hoàn thành"}},
    {u"order_status_deducted", {u"Deducted", u"已折抵", u"หักลดแล้ว", u"ຫັກລົບແລ້ວ", u"Đã khấu trừ"}},
    {u"unknown_status", {u"Unknown status", u"未知状态", u"ไม่ทราบสถานะ", u"ບໍ່ຮູ້ສະຖານະ", u"Trạng thái không xác định"}},
    {u"order_details", {u"Order details", u"订单详情", u"รายละเอียดคำสั่งซื้อ", u"ລາຍລະອຽດຄຳສັ່ງຊື້", u"Chi tiết đơn hàng"}},
    {u"no_order_data", {u"No order data", u"暂无订单数据", u"ไม่มีข้อมูลคำสั่งซื้อ", u"ບໍ່ມີຂໍ້ມູນຄຳສັ່ງຊື້", u"Không có dữ liệu đơn hàng"}},
    {u"order_no", {u"Order No.: ", u"订单号：", u"เลขที่คำสั่งซื้อ: ", u"ເລກທີຄຳສັ່ງຊື້: ", u"Mã đơn hàng: "}},
    {u"plan_label", {u"Plan: ", u"套餐：", u"แพ็กเกจ: ", u"ແພັກເກັດ: ", u"Gói: "}},
    {u"unknown", {u"Unknown", u"未知", u"ไม่ทราบ", u"ບໍ່ຮູ້ຈັກ", u"Không xác định"}},
    {u"original_amount", {u"Original price: ", u"原价：", u"ราคาเดิม: ", u"ລາຄາເດີມ: ", u"Giá gốc: "}},
    {u"discount_amount", {u"Discount: ", u"优惠金额：", u"ส่วนลด: ", u"ສ່ວນຫຼຸດ: ", u"Giảm giá: "}},
    {u"balance_deduction", {u"Paid from balance: ", u"余额抵扣：", u"หักจากยอดเงินคงเหลือ: ", u"ຫັກຈາກຍອດເງິນຄົງເຫຼືອ: ", u"Trừ vào số dư: "}},
    {u"actual_amount", {u"Amount due: ", u"实付金额：", u"ยอดที่ต้องชำระ: ", u"ຍອດທີ່ຕ້ອງຊຳລະ: ", u"Số tiền thanh toán: "}},
    {u"created_at", {u"Created at: ", u"创建时间：", u"สร้างเมื่อ: ", u"ສ້າງເມື່ອ: ", u"Thời gian tạo: "}},
    {u"paid_at", {u"Paid at: ", u"支付时间：", u"ชำระเมื่อ: ", u"ຊຳລະເມື່ອ: ", u"Thời gian thanh toán: "}},
    {u"pay_order", {u"Pay now", u"立即支付", u"ชำระเงินทันที", u"ຊຳລະເງິນທັນທີ", u"Thanh toán ngay"}},

    // Redeem screen
    {u"redeem_title", {u"Redeem gift card", u"充值卡兑换", u"แลกบัตรของขวัญ", u"ແລກບັດຂອງຂວັນ", u"Đổi thẻ quà tặng"}},
    {u"gift_card_hint", {u"Gift card code", u"充值卡卡密", u"รหัสบัตรของขวัญ", u"ລະຫັດບັດຂອງຂວັນ", u"Mã thẻ quà tặng"}},
    {u"enter_gift_card", {u"Enter your gift card code", u"请输入充值卡卡密", u"กรุณากรอกรหัสบัตรของขวัญ", u"ກະລຸນາປ້ອນລະຫັດບັດຂອງຂວັນ", u"Vui lòng nhập mã thẻ quà tặng"}},
    {u"redeem", {u"Redeem", u"立即兑换", u"แลกรับ", u"ແລກຮັບ", u"Đổi ngay"}},
    {u"redeem_refresh_hint", {u"Your account and nodes refresh automatically after a successful redemption.", u"兑换成功后将自动刷新账号与节点信息", u"เมื่อแลกสำเร็จ ระบบจะรีเฟรชข้อมูลบัญชีและเซิร์ฟเวอร์ให้อัตโนมัติ", u"ເມື່ອແລກສຳເລັດ, ລະບົບຈະໂຫຼດຂໍ້ມູນບັນຊີ ແລະ ເຊີບເວີໃໝ່ໃຫ້ອັດຕະໂນມັດ", u"Sau khi đổi thành công, thông tin tài khoản và máy chủ sẽ được tự động làm mới."}},
    {u"redeem_success", {u"Redeemed successfully", u"兑换成功", u"แลกสำเร็จ", u"ແລກສຳເລັດ", u"Đổi thẻ thành công"}},
    {u"redeem_failed", {u"Redemption failed", u"兑换失败", u"แลกไม่สำเร็จ", u"ແລກບໍ່ສຳເລັດ", u"Đổi thẻ không thành công"}},

    // Settings screen
    {u"appbar_settings", {u"Settings", u"设置", u"การตั้งค่า", u"ການຕັ້ງຄ່າ", u"Cài đặt"}},
    {u"section_connection", {u"Connection", u"连接", u"การเชื่อมต่อ", u"ການເຊື່ອມຕໍ່", u"Kết nối"}},
    {u"auto_connect", {u"Auto connect", u"自动连接", u"เชื่อมต่ออัตโนมัติ", u"ເຊື່ອມຕໍ່ອັດຕະໂນມັດ", u"Tự động kết nối"}},
    {u"auto_connect_desc", {u"Connect automatically when the app starts", u"启动应用时自动连接", u"เชื่อมต่อโดยอัตโนมัติเมื่อเปิดแอป", u"ເຊື່ອມຕໍ່ອັດຕະໂນມັດເມື່ອເປີດແອັບ", u"Tự động kết nối khi khởi động ứng dụng"}},
    {u"start_on_boot", {u"Start on boot", u"开机自启", u"เปิดพร้อมระบบ", u"ເປີດພ້ອມລະບົບ", u"Khởi động cùng hệ thống"}},
    {u"start_on_boot_desc", {u"Launch the app when your computer starts", u"开机时自动启动应用", u"เปิดแอปโดยอัตโนมัติเมื่อเปิดคอมพิวเตอร์", u"ເປີດແອັບອັດຕະໂນມັດເມື່ອເປີດຄອມພິວເຕີ", u"Tự động mở ứng dụng khi bật máy tính"}},
    {u"section_notifications", {u"Notifications", u"通知", u"การแจ้งเตือน", u"ການແຈ້ງເຕືອນ", u"Thông báo"}},
    {u"notifications", {u"Push notifications", u"推送通知", u"การแจ้งเตือนแบบพุช", u"ການແຈ້ງເຕືອນແບບພຸດ", u"Thông báo đẩy"}},
    {u"notifications_desc", {u"Get notified about connection status and announcements", u"接收连接状态与公告通知", u"รับการแจ้งเตือนสถานะการเชื่อมต่อและประกาศ", u"ຮັບການແຈ້ງເຕືອນສະຖານະການເຊື່ອມຕໍ່ ແລະ ປະກາດ", u"Nhận thông báo về trạng thái kết nối và tin mới"}},
    {u"section_ui", {u"Appearance", u"界面", u"การแสดงผล", u"ການສະແດງຜົນ", u"Giao diện"}},
    {u"theme_mode", {u"Theme mode", u"主题模式", u"โหมดธีม", u"ໂໝດທີມ", u"Chế độ giao diện"}},
    {u"theme_follow_system", {u"Follow system", u"跟随系统", u"ตามระบบ", u"ຕາມລະບົບ", u"Theo hệ thống"}},
    {u"theme_light", {u"Light", u"浅色", u"สว่าง", u"ແຈ້ງ", u"Sáng"}},
    {u"theme_dark", {u"Dark", u"深色", u"มืด", u"ມືດ", u"Tối"}},
    {u"language_select_title", {u"Select language", u"选择语言", u"เลือกภาษา", u"ເລືອກພາສາ", u"Chọn ngôn ngữ"}},
    {u"language_zh", {u"Chinese", u"中文", u"ภาษาจีน", u"ພາສາຈີນ", u"Tiếng Trung"}},
    {u"language_en", {u"English", u"英语", u"ภาษาอังกฤษ", u"ພາສາອັງກິດ", u"Tiếng Anh"}},
    {u"language_th", {u"Thai", u"泰语", u"ภาษาไทย", u"ພາສາໄທ", u"Tiếng Thái"}},
    {u"language_lo", {u"Lao", u"老挝语", u"ภาษาลาว", u"ພາສາລາວ", u"Tiếng Lào"}},
    {u"language_vi", {u"Vietnamese", u"越南语", u"ภาษาเวียดนาม", u"ພາສາຫວຽດນາມ", u"Tiếng Việt"}},
    {u"section_account", {u"Account", u"账号", u"บัญชี", u"ບັນຊີ", u"Tài khoản"}},
    {u"account_info", {u"Account info", u"账号信息", u"ข้อมูลบัญชี", u"ຂໍ້ມູນບັນຊີ", u"Thông tin tài khoản"}},
    {u"account_info_desc", {u"View your email, balance and plan", u"查看邮箱、余额与套餐信息", u"ดูอีเมล ยอดเงิน และแพ็กเกจของคุณ", u"ເບິ່ງອີເມວ, ຍອດເງິນ ແລະ ແພັກເກັດຂອງທ່ານ", u"Xem email, số dư và gói dịch vụ của bạn"}},
    {u"email_label", {u"Email", u"邮箱", u"อีเมล", u"ອີເມວ", u"Địa chỉ email"}},
    {u"nickname_label", {u"Nickname", u"昵称", u"ชื่อเล่น", u"ຊື່ຫຼິ້ນ", u"Biệt danh"}},
    {u"balance_label", {u"Balance", u"余额", u"ยอดเงินคงเหลือ", u"ຍອດເງິນຄົງເຫຼືອ", u"Số dư"}},
    {u"plan_label_dialog", {u"Plan", u"套餐", u"แพ็กเกจ", u"ແພັກເກັດ", u"Gói dịch vụ"}},
    {u"expire_time_label", {u"Expiry date", u"到期时间", u"วันหมดอายุ", u"ວັນໝົດອາຍຸ", u"Ngày hết hạn"}},
    {u"unlimited", {u"Unlimited", u"无限期", u"ไม่จำกัด", u"ບໍ່ຈຳກັດ", u"Không giới hạn"}},
    {u"change_password", {u"Change password", u"修改密码", u"เปลี่ยนรหัสผ่าน", u"ປ່ຽນລະຫັດຜ່ານ", u"Đổi mật khẩu"}},
    {u"change_password_desc", {u"Update your sign-in password", u"修改登录密码", u"เปลี่ยนรหัสผ่านสำหรับเข้าสู่ระบบ", u"ປ່ຽນລະຫັດຜ່ານສຳລັບເຂົ້າສູ່ລະບົບ", u"Cập nhật mật khẩu đăng nhập"}},
    {u"contact_customer_service", {u"To change your password, please contact customer service.", u"如需修改密码，请联系客服。", u"หากต้องการเปลี่ยนรหัสผ่าน กรุณาติดต่อฝ่ายบริการลูกค้า", u"ຫາກຕ້ອງການປ່ຽນລະຫັດຜ່ານ, ກະລຸນາຕິດຕໍ່ຝ່າຍບໍລິການລູກຄ້າ", u"Để đổi mật khẩu, vui lòng liên hệ bộ phận chăm sóc khách hàng."}},
    {u"clear_cache", {u"Clear cache", u"清除缓存", u"ล้างแคช", u"ລ້າງແຄຊ", u"Xóa bộ nhớ đệm"}},
    {u"clear_cache_desc", {u"Remove saved data and sign-in information", u"清除本地保存的数据与登录信息", u"ลบข้อมูลที่บันทึกไว้และข้อมูลการเข้าสู่ระบบ", u"ລຶບຂໍ້ມູນທີ່ບັນທຶກໄວ້ ແລະ ຂໍ້ມູນການເຂົ້າສູ່ລະບົບ", u"Xóa dữ liệu đã lưu và thông tin đăng nhập"}},
    {u"confirm_clear_cache", {u"Clear all cached data? You will need to sign in again the next time the app starts.", u"确定清除所有缓存数据吗？下次启动应用时需要重新登录。", u"ต้องการล้างข้อมูลแคชทั้งหมดหรือไม่? คุณจะต้องเข้าสู่ระบบอีกครั้งเมื่อเปิดแอปครั้งถัดไป", u"ຕ້ອງການລ້າງຂໍ້ມູນແຄຊທັງໝົດບໍ? ທ່ານຈະຕ້ອງເຂົ້າສູ່ລະບົບອີກຄັ້ງເມື່ອເປີດແອັບຄັ້ງຕໍ່ໄປ", u"Xóa toàn bộ dữ liệu bộ nhớ đệm? Bạn sẽ cần đăng nhập lại vào lần mở ứng dụng tiếp theo."}},
    {u"cache_cleared", {u"Cache cleared", u"缓存已清除", u"ล้างแคชแล้ว", u"ລ້າງແຄຊແລ້ວ", u"Đã xóa bộ nhớ đệm"}},
    {u"section_about", {u"About", u"关于", u"เกี่ยวกับ", u"ກ່ຽວກັບ", u"Giới thiệu"}},
    {u"version", {u"Version", u"版本", u"เวอร์ชัน", u"ເວີຊັນ", u"Phiên bản"}},
    {u"version_info", {u"Version: v1.0.0", u"版本：v1.0.0", u"เวอร์ชัน: v1.0.0", u"ເວີຊັນ: v1.0.0", u"Phiên bản: v1.0.0"}},
    {u"build_info", {u"Build: 2024.01.01", u"构建：2024.01.01", u"บิลด์: 2024.01.01", u"ສ້າງ: 2024.01.01", u"Bản dựng: 2024.01.01"}},
    {u"developer_info", {u"Developer: Pelko Team", u"开发者：Pelko Team", u"นักพัฒนา: Pelko Team", u"ນັກພັດທະນາ: Pelko Team", u"Nhà phát triển: Pelko Team"}},
    {u"terms", {u"Terms of Service", u"服务条款", u"ข้อกำหนดการให้บริการ", u"ຂໍ້ກຳນົດການໃຫ້ບໍລິການ", u"Điều khoản dịch vụ"}},
    {u"terms_desc", {u"Read our terms of service", u"查看服务条款", u"อ่านข้อกำหนดการให้บริการ", u"ອ່ານຂໍ້ກຳນົດການໃຫ້ບໍລິການ", u"Xem điều khoản dịch vụ"}},
    {u"privacy", {u"Privacy Policy", u"隐私政策", u"นโยบายความเป็นส่วนตัว", u"ນະໂຍບາຍຄວາມເປັນສ່ວນຕົວ", u"Chính sách quyền riêng tư"}},
    {u"privacy_desc", {u"Learn how we protect your data", u"了解我们如何保护您的数据", u"ดูวิธีที่เราปกป้องข้อมูลของคุณ", u"ເບິ່ງວິທີທີ່ພວກເຮົາປົກປ້ອງຂໍ້ມູນຂອງທ່ານ", u"Tìm hiểu cách chúng tôi bảo vệ dữ liệu của bạn"}},
    {u"ok", {u"OK", u"确定", u"ตกลง", u"ຕົກລົງ", u"Đồng ý"}},

    // Announcements screen
    {u"announcements", {u"Announcements", u"公告", u"ประกาศ", u"ປະກາດ", u"Thông báo"}},
    {u"no_announcements", {u"No announcements", u"暂无公告", u"ยังไม่มีประกาศ", u"ຍັງບໍ່ມີປະກາດ", u"Chưa có thông báo nào"}},
    {u"close", {u"Close", u"关闭", u"ปิด", u"ປິດ", u"Đóng"}},

    // Desktop integration: tray menu and connection notices
    {u"notice_connected", {u"VPN connected", u"VPN 已连接", u"เชื่อมต่อ VPN แล้ว", u"ເຊື່ອມຕໍ່ VPN ແລ້ວ", u"Đã kết nối VPN"}},
    {u"notice_disconnected", {u"VPN disconnected", u"VPN 已断开", u"ตัดการเชื่อมต่อ VPN แล้ว", u"ຕັດການເຊື່ອມຕໍ່ VPN ແລ້ວ", u"Đã ngắt kết nối VPN"}},
    {u"notice_disconnected_desc", {u"You ended the connection. The system proxy is off.", u"您已断开连接，系统代理已关闭。", u"คุณตัดการเชื่อมต่อแล้ว พร็อกซีของระบบปิดอยู่", u"ທ່ານຕັດການເຊື່ອມຕໍ່ແລ້ວ ພຣັອກຊີຂອງລະບົບປິດຢູ່", u"Bạn đã ngắt kết nối. Proxy hệ thống đã tắt."}},
    {u"notice_dropped", {u"Connection lost", u"连接已中断", u"การเชื่อมต่อขาดหาย", u"ການເຊື່ອມຕໍ່ຂາດຫາຍ", u"Mất kết nối"}},
    {u"notice_dropped_desc", {u"The connection ended unexpectedly.", u"连接意外中断。", u"การเชื่อมต่อสิ้นสุดลงโดยไม่คาดคิด", u"ການເຊື່ອມຕໍ່ສິ້ນສຸດລົງໂດຍບໍ່ຄາດຄິດ", u"Kết nối đã bị ngắt bất ngờ."}},
    {u"tray_connect", {u"Connect", u"连接", u"เชื่อมต่อ", u"ເຊື່ອມຕໍ່", u"Kết nối"}},
    {u"tray_disconnect", {u"Disconnect", u"断开连接", u"ตัดการเชื่อมต่อ", u"ຕັດການເຊື່ອມຕໍ່", u"Ngắt kết nối"}},
    {u"tray_no_node", {u"No node selected", u"未选择节点", u"ยังไม่ได้เลือกเซิร์ฟเวอร์", u"ຍັງບໍ່ໄດ້ເລືອກເຊີບເວີ", u"Chưa chọn máy chủ"}},
    {u"tray_show", {u"Show window", u"显示窗口", u"แสดงหน้าต่าง", u"ສະແດງໜ້າຕ່າງ", u"Hiện cửa sổ"}},
    {u"tray_quit", {u"Quit", u"退出", u"ออก", u"ອອກ", u"Thoát"}},

    // Command line: what it shows from the cache is followed by the cache's time and the reason
    {u"cache_shown_from", {u"Shown from the cache of", u"显示的是缓存数据，缓存于", u"แสดงจากแคชเมื่อ", u"ສະແດງຈາກແຄຊເມື່ອ", u"Hiển thị từ bộ nhớ đệm lúc"}},
    {u"cache_shown", {u"Shown from the cache", u"显示的是缓存数据", u"แสดงจากแคช", u"ສະແດງຈາກແຄຊ", u"Hiển thị từ bộ nhớ đệm"}},

    // In the table though no screen shows them
    {u"no_account", {u"Don't have an account?", u"还没有账号？", u"ยังไม่มีบัญชี?", u"ຍັງບໍ່ມີບັນຊີບໍ?", u"Chưa có tài khoản?"}},
    {u"reset_password", {u"Reset password", u"重置密码", u"รีเซ็ตรหัสผ่าน", u"ຕັ້ງລະຫັດຜ່ານໃໝ່", u"Đặt lại mật khẩu"}},
    {u"invalid_credentials", {u"Invalid email or password", u"邮箱或密码错误", u"อีเมลหรือรหัสผ่านไม่ถูกต้อง", u"ອີເມວ ຫຼື ລະຫັດຜ່ານບໍ່ຖືກຕ້ອງ", u"Email hoặc mật khẩu không đúng"}},

    // Failure texts of the panel client and the state object, shown in the user's language
    {u"error_login_failed", {u"Sign-in failed", u"登录失败", u"เข้าสู่ระบบไม่สำเร็จ", u"ເຂົ້າສູ່ລະບົບບໍ່ສຳເລັດ", u"Đăng nhập không thành công"}},
    {u"error_bad_request", {u"Invalid request, please check your input", u"请求参数错误，请检查输入信息", u"คำขอไม่ถูกต้อง กรุณาตรวจสอบข้อมูลที่กรอก", u"ຄຳຮ້ອງຂໍບໍ່ຖືກຕ້ອງ, ກະລຸນາກວດສອບຂໍ້ມູນທີ່ປ້ອນ", u"Yêu cầu không hợp lệ, vui lòng kiểm tra thông tin đã nhập"}},
    {u"error_email_taken_or_code", {u"Email already registered or wrong verification code", u"邮箱已注册或验证码错误", u"อีเมลนี้ลงทะเบียนแล้วหรือรหัสยืนยันไม่ถูกต้อง", u"ອີເມວນີ້ລົງທະບຽນແລ້ວ ຫຼື ລະຫັດຢືນຢັນບໍ່ຖືກຕ້ອງ", u"Email đã được đăng ký hoặc mã xác minh không đúng"}},
    {u"error_wrong_code", {u"Wrong verification code", u"验证码错误", u"รหัสยืนยันไม่ถูกต้อง", u"ລະຫັດຢືນຢັນບໍ່ຖືກຕ້ອງ", u"Mã xác minh không đúng"}},
    {u"error_server", {u"Server error, please try again later", u"服务器内部错误，请稍后重试", u"เซิร์ฟเวอร์ขัดข้อง กรุณาลองใหม่ภายหลัง", u"ເຊີບເວີຂັດຂ້ອງ, ກະລຸນາລອງໃໝ່ພາຍຫຼັງ", u"Lỗi máy chủ, vui lòng thử lại sau"}},
    {u"error_service_unavailable", {u"Service temporarily unavailable, please try again later", u"服务暂时不可用，请稍后重试", u"บริการไม่พร้อมใช้งานชั่วคราว กรุณาลองใหม่ภายหลัง", u"ບໍລິການບໍ່ພ້ອມໃຊ້ງານຊົ່ວຄາວ, ກະລຸນາລອງໃໝ່ພາຍຫຼັງ", u"Dịch vụ tạm thời không khả dụng, vui lòng thử lại sau"}},
    {u"error_register_retry", {u"Registration failed, please try again later", u"注册失败，请稍后重试", u"สมัครสมาชิกไม่สำเร็จ กรุณาลองใหม่ภายหลัง", u"ລົງທະບຽນບໍ່ສຳເລັດ, ກະລຸນາລອງໃໝ່ພາຍຫຼັງ", u"Đăng ký không thành công, vui lòng thử lại sau"}},
    {u"error_reset_retry", {u"Password reset failed, please try again later", u"重置密码失败，请稍后重试", u"รีเซ็ตรหัสผ่านไม่สำเร็จ กรุณาลองใหม่ภายหลัง", u"ຕັ້ງລະຫັດຜ່ານໃໝ່ບໍ່ສຳເລັດ, ກະລຸນາລອງໃໝ່ພາຍຫຼັງ", u"Đặt lại mật khẩu không thành công, vui lòng thử lại sau"}},
    {u"error_connect_timeout", {u"Connection timed out, please check your network", u"连接超时，请检查网络连接", u"การเชื่อมต่อหมดเวลา กรุณาตรวจสอบเครือข่าย", u"ການເຊື່ອມຕໍ່ໝົດເວລາ, ກະລຸນາກວດສອບເຄືອຂ່າຍ", u"Kết nối quá thời gian, vui lòng kiểm tra mạng"}},
    {u"error_receive_timeout", {u"Request timed out, please try again later", u"请求超时，请稍后重试", u"คำขอหมดเวลา กรุณาลองใหม่ภายหลัง", u"ຄຳຮ້ອງຂໍໝົດເວລາ, ກະລຸນາລອງໃໝ່ພາຍຫຼັງ", u"Yêu cầu quá thời gian, vui lòng thử lại sau"}},
    {u"error_network", {u"Network connection failed, please check your network settings", u"网络连接失败，请检查网络设置", u"การเชื่อมต่อเครือข่ายล้มเหลว กรุณาตรวจสอบการตั้งค่าเครือข่าย", u"ການເຊື່ອມຕໍ່ເຄືອຂ່າຍລົ້ມເຫຼວ, ກະລຸນາກວດສອບການຕັ້ງຄ່າເຄືອຂ່າຍ", u"Kết nối mạng thất bại, vui lòng kiểm tra cài đặt mạng"}},
    {u"error_register_failed", {u"Registration failed", u"注册失败", u"สมัครสมาชิกไม่สำเร็จ", u"ລົງທະບຽນບໍ່ສຳເລັດ", u"Đăng ký không thành công"}},
    {u"error_send_code_failed", {u"Failed to send code", u"发送验证码失败", u"ส่งรหัสยืนยันไม่สำเร็จ", u"ສົ່ງລະຫັດຢືນຢັນບໍ່ສຳເລັດ", u"Gửi mã xác minh không thành công"}},
    {u"error_no_subscription", {u"Could not get the subscription address, please check that your account has an active plan", u"未能获取到订阅地址，请检查账户是否有有效订阅", u"ไม่สามารถรับที่อยู่การสมัครสมาชิกได้ กรุณาตรวจสอบว่าบัญชีของคุณมีแพ็กเกจที่ใช้งานได้", u"ບໍ່ສາມາດຮັບທີ່ຢູ່ການສະໝັກໄດ້, ກະລຸນາກວດສອບວ່າບັນຊີຂອງທ່ານມີແພັກເກັດທີ່ໃຊ້ໄດ້", u"Không lấy được địa chỉ đăng ký, vui lòng kiểm tra tài khoản có gói còn hiệu lực"}},
    {u"error_subscription_download", {u"Subscription download failed", u"订阅下载失败", u"ดาวน์โหลดการสมัครสมาชิกไม่สำเร็จ", u"ດາວໂຫຼດການສະໝັກບໍ່ສຳເລັດ", u"Tải gói đăng ký không thành công"}},
    {u"error_load_nodes_failed", {u"Failed to load nodes", u"加载节点失败", u"โหลดเซิร์ฟเวอร์ไม่สำเร็จ", u"ໂຫຼດເຊີບເວີບໍ່ສຳເລັດ", u"Tải danh sách máy chủ không thành công"}},
    {u"error_select_node", {u"Please select a node first", u"请先选择节点", u"กรุณาเลือกเซิร์ฟเวอร์ก่อน", u"ກະລຸນາເລືອກເຊີບເວີກ່ອນ", u"Vui lòng chọn máy chủ trước"}},
    {u"error_load_failed", {u"Loading failed", u"加载失败", u"โหลดไม่สำเร็จ", u"ໂຫຼດບໍ່ສຳເລັດ", u"Tải không thành công"}},
    // How a panel request failed, as the panel client words it
    {u"error_status_code", {u"The server answered with status %1", u"服务器返回状态码 %1", u"เซิร์ฟเวอร์ตอบกลับด้วยสถานะ %1", u"ເຊີບເວີຕອບກັບດ້ວຍສະຖານະ %1", u"Máy chủ trả về mã trạng thái %1"}},
    {u"error_connect_timed_out", {u"Connection timed out", u"连接超时", u"การเชื่อมต่อหมดเวลา", u"ການເຊື່ອມຕໍ່ໝົດເວລາ", u"Kết nối quá thời gian"}},
    {u"error_receive_timed_out", {u"No answer in time", u"接收超时", u"ไม่ได้รับคำตอบภายในเวลาที่กำหนด", u"ບໍ່ໄດ້ຮັບຄຳຕອບພາຍໃນເວລາທີ່ກຳນົດ", u"Không nhận được phản hồi kịp thời"}},
    {u"error_connection", {u"Network connection error", u"网络连接错误", u"การเชื่อมต่อเครือข่ายผิดพลาด", u"ການເຊື່ອມຕໍ່ເຄືອຂ່າຍຜິດພາດ", u"Lỗi kết nối mạng"}},
    {u"error_bad_response", {u"The server's answer could not be read", u"响应格式错误", u"อ่านคำตอบของเซิร์ฟเวอร์ไม่ได้", u"ອ່ານຄຳຕອບຂອງເຊີບເວີບໍ່ໄດ້", u"Không đọc được phản hồi của máy chủ"}},
    {u"error_response_too_large", {u"The server's answer is too large", u"响应过大", u"คำตอบของเซิร์ฟเวอร์ใหญ่เกินไป", u"ຄຳຕອບຂອງເຊີບເວີໃຫຍ່ເກີນໄປ", u"Phản hồi của máy chủ quá lớn"}},
    {u"error_more_than_bytes", {u"more than %1 bytes", u"超过 %1 字节", u"เกิน %1 ไบต์", u"ເກີນ %1 ໄບ", u"hơn %1 byte"}},
    {u"error_request_failed", {u"Request failed", u"请求失败", u"คำขอไม่สำเร็จ", u"ຄຳຮ້ອງຂໍບໍ່ສຳເລັດ", u"Yêu cầu không thành công"}},
    {u"error_too_many_redirects", {u"Too many redirects", u"重定向次数过多", u"เปลี่ยนเส้นทางมากเกินไป", u"ປ່ຽນເສັ້ນທາງຫຼາຍເກີນໄປ", u"Quá nhiều lần chuyển hướng"}},
    {u"error_redirect_unsupported", {u"Redirect to an unsupported address", u"不支持的重定向地址", u"เปลี่ยนเส้นทางไปยังที่อยู่ที่ไม่รองรับ", u"ປ່ຽນເສັ້ນທາງໄປຫາທີ່ຢູ່ທີ່ບໍ່ຮອງຮັບ", u"Chuyển hướng tới địa chỉ không được hỗ trợ"}},
    {u"error_redirect_downgrade", {u"Refused a redirect from https to http", u"拒绝从https重定向到http", u"ปฏิเสธการเปลี่ยนเส้นทางจาก https ไปยัง http", u"ປະຕິເສດການປ່ຽນເສັ້ນທາງຈາກ https ໄປຫາ http", u"Đã từ chối chuyển hướng từ https sang http"}},
    // Why the core could not connect, as the engine words it
    {u"error_core_exited", {u"The core exited with code %1", u"Xray进程退出，代码: %1", u"คอร์ปิดตัวด้วยรหัส %1", u"ແກນປິດຕົວດ້ວຍລະຫັດ %1", u"Lõi đã thoát với mã %1"}},
    {u"error_core_start_exited", {u"The core stopped at start with code %1", u"Xray进程已退出，代码: %1", u"คอร์หยุดทำงานขณะเริ่มด้วยรหัส %1", u"ແກນຢຸດເຮັດວຽກຂະນະເລີ່ມດ້ວຍລະຫັດ %1", u"Lõi đã dừng khi khởi động với mã %1"}},
    {u"error_core_missing", {u"The core program is missing", u"Xray可执行文件不存在", u"ไม่พบโปรแกรมคอร์", u"ບໍ່ພົບໂປຣແກຣມແກນ", u"Không tìm thấy chương trình lõi"}},
    {u"error_config_path_empty", {u"No place for the connection file", u"配置文件路径为空", u"ไม่มีตำแหน่งสำหรับไฟล์การเชื่อมต่อ", u"ບໍ່ມີບ່ອນສຳລັບໄຟລ໌ການເຊື່ອມຕໍ່", u"Không có chỗ cho tệp kết nối"}},
    {u"error_connect_cancelled", {u"The connection was cancelled", u"连接已取消", u"ยกเลิกการเชื่อมต่อแล้ว", u"ຍົກເລີກການເຊື່ອມຕໍ່ແລ້ວ", u"Đã hủy kết nối"}},
    {u"error_node_no_link", {u"The node has no share link, so no configuration can be made", u"节点缺少原始分享链接，无法生成配置", u"เซิร์ฟเวอร์นี้ไม่มีลิงก์แชร์ จึงสร้างการตั้งค่าไม่ได้", u"ເຊີບເວີນີ້ບໍ່ມີລິ້ງແບ່ງປັນ, ຈຶ່ງສ້າງການຕັ້ງຄ່າບໍ່ໄດ້", u"Máy chủ không có liên kết chia sẻ nên không tạo được cấu hình"}},
    {u"error_node_config", {u"No configuration can be made for this node", u"无法为该节点生成配置", u"สร้างการตั้งค่าสำหรับเซิร์ฟเวอร์นี้ไม่ได้", u"ສ້າງການຕັ້ງຄ່າສຳລັບເຊີບເວີນີ້ບໍ່ໄດ້", u"Không tạo được cấu hình cho máy chủ này"}},
    {u"error_switch_empty_url", {u"Switching nodes failed: the node has no address", u"切换节点失败：节点URL为空", u"สลับเซิร์ฟเวอร์ไม่สำเร็จ: เซิร์ฟเวอร์ไม่มีที่อยู่", u"ສະຫຼັບເຊີບເວີບໍ່ສຳເລັດ: ເຊີບເວີບໍ່ມີທີ່ຢູ່", u"Chuyển máy chủ không thành công: máy chủ không có địa chỉ"}},
    {u"error_service_not_ready", {u"The connection service is not ready", u"服务未初始化", u"บริการเชื่อมต่อยังไม่พร้อม", u"ບໍລິການເຊື່ອມຕໍ່ຍັງບໍ່ພ້ອມ", u"Dịch vụ kết nối chưa sẵn sàng"}},
    {u"error_config_write", {u"The connection file could not be written", u"写入配置文件失败", u"เขียนไฟล์การเชื่อมต่อไม่ได้", u"ຂຽນໄຟລ໌ການເຊື່ອມຕໍ່ບໍ່ໄດ້", u"Không ghi được tệp kết nối"}},
    {u"error_core_start_failed", {u"The core could not be started", u"Xray进程启动失败", u"เริ่มคอร์ไม่ได้", u"ເລີ່ມແກນບໍ່ໄດ້", u"Không khởi động được lõi"}},
    {u"private_plan", {u"Custom plan", u"私人定制", u"แพ็กเกจเฉพาะ", u"ແພັກເກັດສະເພາະ", u"Gói riêng"}},
    {u"remember_password_hint", {u"Remembered your password?", u"想起密码了？", u"จำรหัสผ่านได้แล้ว?", u"ຈື່ລະຫັດຜ່ານໄດ້ແລ້ວບໍ?", u"Đã nhớ mật khẩu?"}},
};
// clang-format on

// The table's texts are used where they lie in the executable, not copied.
QString literal(const char16_t *text)
{
    // fromRawData() keeps only the address and the length, so `text` must live as long as any
    // QString made from it; string literals do, a temporary buffer would not. The cast relies on
    // QChar having the layout of one char16_t. length() counts UTF-16 units up to the terminating
    // zero, 5 for u"Email" and 2 for u"登录", so `text` must not be null and cannot hold a zero
    // inside.
    return QString::fromRawData(reinterpret_cast<const QChar *>(text),
        static_cast<qsizetype>(std::char_traits<char16_t>::length(text)));
}

// Turns the table from rows by key into hashes by language. The row "login", for instance, becomes
// "login" → "Login" in the first hash, "login" → "登录" in the second, and so on to "Đăng nhập" in
// the fifth. This visits all rows once per language, so _localizedValues() calls it a single time
// and keeps the result.
AppLocalizations::LocalizedValues buildLocalizedValues()
{
    // Filled in column order, so the finished list runs en, zh, th, lo, vi. Lookups go by code and
    // not by position, which means callers do not depend on that order.
    AppLocalizations::LocalizedValues values;
    // The number of tables is known beforehand, so the list gets its room in one step and does not
    // move tables already appended.
    values.reserve(kLanguageCount);
    // The same index picks the code from kLanguages and the text from each row. If the two orders
    // differed, the program would still build and run, but would show one language's texts under
    // another's code.
    for (std::size_t column = 0; column < kLanguageCount; ++column) {
        // Starts with the language's code and an empty hash. fromUtf16() copies the characters of
        // the code, unlike literal(), which the keys and texts below go through; with a handful of
        // short codes the copy costs next to nothing.
        AppLocalizations::LanguageTable table{QString::fromUtf16(kLanguages[column]), {}};
        // Makes room for all rows at once, so the hash need not grow and redistribute its entries
        // while it is filled. std::size() is unsigned and reserve() takes Qt's signed size, hence
        // the cast.
        table.texts.reserve(static_cast<qsizetype>(std::size(kRows)));
        // Each row adds its key to this language's hash, so all hashes end up with the same set of
        // keys and differ in their texts alone. The key is wrapped anew for each language, but the
        // wrappers refer to the same characters.
        for (const Row &row : kRows)
            table.texts.insert(literal(row.key), literal(row.texts[column]));
        // The table is not used again in this pass and the next one creates its own, so it can be
        // moved into the list instead of being shared or copied.
        values.append(std::move(table));
    }
    // Pointers to the hashes must not be taken before the list has reached its final place in
    // _localizedValues(); the constructors take theirs from there.
    return values;
}

// Finds the hash for one language code by going through the tables in order, which is enough for a
// list this short. The comparison is exact: "zh" is found, "zh_CN" and "ZH" are not, so callers
// pass a code already reduced by canonicalLanguageCode(). The result points into `values` and
// holds as long as that list exists unchanged.
const QHash<QString, QString> *findTexts(
    const AppLocalizations::LocalizedValues &values, const QString &code)
{
    // The loop variable has to be a reference. With a copy, the address returned below would be
    // that of a local object that ends with the loop pass, not that of the hash in the list.
    for (const auto &table : values) {
        if (table.code == code)
            return &table.texts;
    }
    // Null tells the constructor that the language has no table. It is not an error: a French
    // locale arrives here and is then served in English.
    return nullptr;
}

} // namespace

// Uses the built-in table. Since that lives in a static, the pointers taken by the delegated
// constructor stay good after this call. Territory does not matter for the texts: en_US and en_GB
// both end at "en", although the locale itself is kept as given.
AppLocalizations::AppLocalizations(const QLocale &locale)
    : AppLocalizations(locale, _localizedValues())
{ }

// Lets QLocale parse the code, so "th" and "th_TH" select the same texts. QLocale turns a string
// it cannot parse into the C locale, whose code has no built-in table; such a string therefore
// leads to English texts and not to a failure.
AppLocalizations::AppLocalizations(const QString &languageCode)
    : AppLocalizations(QLocale(languageCode), _localizedValues())
{ }

// Takes the tables from outside and stores addresses inside them instead of a copy. `values` must
// therefore outlive the object and stay unmodified, and a temporary list must not be passed. The
// language code is computed from the parameter and not from m_locale, so the result does not
// depend on the order in which the two members are declared.
AppLocalizations::AppLocalizations(const QLocale &locale, const LocalizedValues &values)
    : m_locale(locale)
    , m_languageCode(canonicalLanguageCode(locale))
{
    // The locale never changes, so the language's table is chosen once, falling back to English.
    m_english = findTexts(values, QStringLiteral("en"));
    // The code stays as the locale gave it even when no table matches. For a French locale
    // m_languageCode is "fr" while the texts come from English, and the punctuation methods, which
    // test the code, take their non-Chinese branch as well.
    m_texts = findTexts(values, m_languageCode);
    // After this m_texts is null only if `values` has no table for the language and none for "en".
    // The built-in table has "en", but a list passed by the caller may not, which is why t() tests
    // both pointers.
    if (!m_texts)
        m_texts = m_english;
}

// Resolves a key in three steps: the chosen language, English, then the key itself. With Thai,
// "login" gives "เข้าสู่ระบบ"; an unknown "no_such_key" comes back as "no_such_key". Places such
// as the "%1" in "error_status_code" are returned unfilled, so the caller has to apply arg() to
// the result.
QString AppLocalizations::t(const QString &key) const
{
    // Null if neither the language nor English had a table in the list given to the constructor.
    // Both blocks are then skipped and the key is the answer.
    if (m_texts) {
        // constFind() searches without adding an entry, and its result tells a missing key from
        // one whose text is empty. A plain value() would return an empty string in both cases and
        // could not decide whether to go on to English.
        const auto found = m_texts->constFind(key);
        // An entry that exists is final, even with an empty text: a translation left blank in a
        // passed table is shown blank and does not fall back to English.
        if (found != m_texts->cend())
            return *found;
    }
    // Matters for tables passed to the constructor, where a language may lack some keys. The
    // built-in table gives all languages the same keys, so a key not found above is not found here
    // either. When the language itself is English or had no table, both pointers name the same
    // hash and the search is merely repeated.
    if (m_english) {
        // The same search in the English hash. The name `found` is new in this block, so the
        // result of the first search cannot be mixed up with this one.
        const auto found = m_english->constFind(key);
        // The end iterator must come from the hash that was searched; comparing with the one of
        // m_texts would be meaningless when the two pointers differ.
        if (found != m_english->cend())
            return *found;
    }
    // Returning the key makes a missing or misspelt entry show up by name on the screen, where an
    // empty string would leave a blank label. Callers therefore cannot detect a miss by testing
    // for an empty result.
    return key;
}

// The separator between a label and its value, for labels whose text has none. "Email" from
// "email_label" followed by this reads "Email: ", and in Chinese "邮箱：". Texts such as "order_no"
// or "plan_label" already end in a separator and would get a second one.
QString AppLocalizations::labelColon() const
{
    // The full-width colon takes the space of a whole character, so no blank follows it; the ASCII
    // colon brings its own blank. Callers should append the value directly in both cases.
    // Languages without a table also take the ASCII form, which suits the English texts they get.
    return m_languageCode == u"zh" ? QStringLiteral("：") : QStringLiteral(": ");
}

// Closes a question that is put together from parts, where the translated text cannot hold the
// mark because a name still follows it. "confirm_subscription_message" is such a text, while
// "have_account" is complete and has its own mark.
QString AppLocalizations::questionMark() const
{
    // As with the colon, the decision rests on the language code: the full-width form for Chinese,
    // the ASCII form for all others, Thai and Lao included. There is no blank before or after
    // either mark.
    return m_languageCode == u"zh" ? QStringLiteral("？") : QStringLiteral("?");
}

// Gives a language's name in that language, whatever language the interface is in, so users can
// recognise their own in a list they otherwise cannot read. The table's "language_zh" and its
// siblings differ in this: they are translated, so "language_th" reads "Thai" in English and "泰语"
// in Chinese.
QString AppLocalizations::nativeName(const QString &code)
{
    // Built on the first call and shared by later ones. It is separate from kLanguages and nothing
    // checks one against the other, so a language added there needs its name here too.
    static const QHash<QString, QString> kNames = {
        {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("th"), QStringLiteral("ไทย")},
        {QStringLiteral("lo"), QStringLiteral("ລາວ")},
        {QStringLiteral("vi"), QStringLiteral("Tiếng Việt")},
    };
    // A code without an entry gives a null QString, not the code itself as t() would do. The match
    // is exact, so "zh_CN" finds nothing; pass codes as supportedLanguages() lists them.
    return kNames.value(code);
}

// The codes for which the built-in table has a column, taken from kLanguages, so a language added
// there appears here without further work. It says nothing about tables that a caller hands to the
// constructor.
QStringList AppLocalizations::supportedLanguages()
{
    // A new list is made for each call, so the caller may sort or change it without affecting
    // others.
    QStringList codes;
    // The final length is known, so the list is allocated once.
    codes.reserve(kLanguageCount);
    // Keeps the column order, which puts English first. A caller that wants another order, by
    // native name for example, has to sort the list itself.
    for (const char16_t *code : kLanguages)
        codes.append(QString::fromUtf16(code));
    // With the present table this is en, zh, th, lo, vi.
    return codes;
}

// Tells whether a locale has texts of its own in the built-in table. en_GB gives true by way of
// "en", and fr_FR gives false. False does not mean that no object can be made: the constructors
// accept such a locale and show English, so this is the way to notice that case beforehand.
bool AppLocalizations::isSupported(const QLocale &locale)
{
    // Reduces the locale by the same method as the constructor, so both agree on which table a
    // locale belongs to. Comparing the full locale name instead would reject "en_US", since the
    // list holds bare language codes.
    return supportedLanguages().contains(canonicalLanguageCode(locale));
}

// Reduces a locale to the code of its language and drops script and territory, which gives the
// form used in kLanguages: "vi_VN" becomes "vi". zh_CN and zh_TW both become "zh" and thus share
// the one Chinese column. The constructor, isSupported() and the punctuation methods all rest on
// this form.
QString AppLocalizations::canonicalLanguageCode(const QLocale &locale)
{
    // QLocale resolves deprecated codes on parsing ("iw" becomes Hebrew), so the code of its
    // language is the current one.
    return QLocale::languageToCode(locale.language());
}

// Hands out the one built-in set of tables. The reference stays valid after the call, which the
// constructors need because they keep pointers into the list. The tables are built on the first
// call, so a program that makes no object from them does not pay for them.
const AppLocalizations::LocalizedValues &AppLocalizations::_localizedValues()
{
    // C++ runs the initialiser of a local static once, even if several threads arrive together;
    // the others wait until it is done. Being const, the list is not changed afterwards, so the
    // addresses of its hashes stay the same and concurrent lookups need no lock.
    static const LocalizedValues values = buildLocalizedValues();
    // Returned by reference on purpose: a copy made here would end with the caller's expression
    // and leave the constructor's pointers without a lasting owner.
    return values;
}
