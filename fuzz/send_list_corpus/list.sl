<?xml version="1.0" ?>
<LINSendList>
    <SendListUnit Data="3C0811223344556677885D0001000000140000000000000000000000" Name="54657374" />
    <SendListUnit Data="10" Name="B7A2CBCD" />
</LINSendList>
