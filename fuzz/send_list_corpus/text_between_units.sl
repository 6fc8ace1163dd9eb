<LINSendList>one<SendListUnit Data="3C08" Name="41"/>
  two<SendListUnit Data="3C08"/>
</LINSendList>
