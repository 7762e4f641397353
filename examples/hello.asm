; A small module for namlst to list: two segments in a group, an external and two publics.
        extern  _printf
        global  _main
        global  _message_text_for_the_user

segment _TEXT public class=CODE
_main:  push    _message_text_for_the_user
        call    _printf
        add     sp, 2
        ret

segment _DATA public class=DATA
_message_text_for_the_user:
        db      "Hello, world", 10, 0

group   CGROUP _TEXT _DATA
