<LINSendList  a = ' 1		2 '
>
	<Note v="&#; &amp &#x41">&#;z &amp &#x41 	 
</Note ><Rack><Slot><Cable/></Slot></Rack>
<SendListUnit Data="3C0811223344556677885D0001000000140000000000000000000000" Name="54" />
</LINSendList >
