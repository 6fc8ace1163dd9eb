words
<LINSendList/>
trailing words