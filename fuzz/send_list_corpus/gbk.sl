<?xml version="1.0" encoding="GBK"?>
<!-- 发 -->
<LINSendList note="发送"><SendListUnit Data="3C0811223344556677885D0001000000140000000000000000000000" Name="54657374" /></LINSendList>