; FAKEARC.EXE: a small DOS archiver for the tests that run DOS programs under
; DOSBox. Built with nasm -f bin; the MZ header is written here by hand.
;
; It reads its command tail from the PSP at 80h, as a DOS archiver does, and
; takes it the way Korvo's tails are built: leading words without "\" or "."
; are command words ("e", "-f", "x:"), the first word with one is the
; archive, a word FILE_ID.DIZ (any case) is the member, any other word is the
; destination directory (none: the current directory).
;
; What it does depends on the archive's first bytes:
;   "HANG"    loops for ever (the time bound ends it);
;   "ESCAPE"  tries to create every file named on the lines that follow, and
;             the file NEW.TXT beside the archive, and to open the archive for
;             writing; a line "!PROGRAM TAIL" runs that program instead (DOSBox's
;             own Z:\MOUNT.COM, say); it writes one line per attempt ("made X",
;             "ran X" or "refused X") as FILE_ID.DIZ into the destination;
;   else      walks the local headers of a ZIP from the first "PK",3,4 on and
;             writes the data of the first stored member of the member's name
;             as FILE_ID.DIZ into the destination.
; Exit codes: 0 written, 9 archive not opened, 10 no archive in the tail,
; 11 member not found, 50 FILE_ID.DIZ not written.

        cpu 8086
        bits 16

BUFFER  equ 1000h               ; the archive's first bytes, up to BUFSIZE
BUFSIZE equ 0C000h
TAIL    equ 0D000h              ; the tail, its words ended by NUL
OUTPATH equ 0D100h              ; where FILE_ID.DIZ is written
REPORT  equ 0D200h              ; the lines of the ESCAPE mode
REPSIZE equ 2000h
PATHBUF equ 0F200h              ; one path of the ESCAPE mode
EXECTAIL equ 0F300h             ; the tail of a program it runs

        ; One segment for code, data and stack whose offset 0 is the start of
        ; the file: CS and SS are two paragraphs (the header) below the load
        ; segment, so the labels are file offsets.
        org 0
        db 'MZ'
        dw (file_end - $$) % 512        ; bytes in the last page
        dw (file_end - $$ + 511) / 512  ; pages of the file
        dw 0                            ; no relocations
        dw 2                            ; header paragraphs
        dw 1000h                        ; extra paragraphs: the segment is 64 KiB
        dw 0FFFFh
        dw 0FFFEh                       ; SS
        dw 0FFFEh                       ; SP
        dw 0                            ; checksum
        dw start                        ; IP
        dw 0FFFEh                       ; CS
        dw 1Ch                          ; relocation table
        dw 0                            ; overlay
        times 32 - ($ - $$) db 0

start:
        ; The memory block down to the end of the segment, no more: a program
        ; it runs needs the rest. (The segment starts 14 paragraphs after the
        ; PSP.)
        mov bx, 100Eh
        mov ah, 4Ah
        int 21h
        ; DS and ES: the program's one segment; the PSP's tail copied into it.
        mov ax, cs
        mov bx, es                      ; the PSP
        mov es, ax
        mov ds, bx
        mov si, 80h
        lodsb
        xor ch, ch
        mov cl, al
        mov di, TAIL
        rep movsb
        xor al, al
        stosb
        mov ax, cs
        mov ds, ax

        ; The words, each ended by a NUL in place.
        mov si, TAIL
.word:
        call skip_blanks
        cmp byte [si], 0
        je .parsed
        mov bx, si                      ; the word's start
        call end_word
        cmp word [archive], 0
        jne .after_archive
        call has_path_char
        jnc .word                       ; a command word
        mov [archive], bx
        jmp .word
.after_archive:
        mov di, bx
        mov dx, member_name
        call same_text
        jne .destination
        mov [member], bx
        jmp .word
.destination:
        mov [dest], bx
        jmp .word

.parsed:
        mov dx, [archive]
        test dx, dx
        jnz .open
        mov al, 10
        jmp exit
.open:
        mov ax, 3D00h                   ; open for reading
        int 21h
        jnc .read
        mov al, 9
        jmp exit
.read:
        mov bx, ax
        mov ah, 3Fh
        mov cx, BUFSIZE
        mov dx, BUFFER
        int 21h
        jnc .read_ok
        xor ax, ax
.read_ok:
        mov [got], ax
        mov ah, 3Eh
        int 21h
        mov ax, BUFFER
        add ax, [got]
        mov [buffer_end], ax

        mov di, hang_magic
        mov cx, 4
        call starts_with
        jne .not_hang
.hang:
        jmp .hang
.not_hang:
        mov di, escape_magic
        mov cx, 6
        call starts_with
        jne zip_mode
        jmp escape_mode

; ---- ZIP: the first stored member of the member's name --------------------

zip_mode:
        mov si, BUFFER
.find:
        mov ax, si
        add ax, 30
        jc not_found
        cmp ax, [buffer_end]
        ja not_found
        cmp word [si], 4B50h            ; "PK"
        jne .next_byte
        cmp word [si + 2], 0403h
        je .header
.next_byte:
        inc si
        jmp .find
.header:
        mov ax, si
        add ax, 30
        jc not_found
        cmp ax, [buffer_end]
        ja not_found
        cmp word [si], 4B50h
        jne not_found
        cmp word [si + 2], 0403h
        jne not_found
        cmp word [si + 20], 0           ; a size beyond 64 KiB: not ours
        jne not_found
        mov cx, [si + 26]               ; name length
        mov bx, si
        add bx, 30                      ; the name
        mov di, bx
        add bx, cx
        jc not_found
        add bx, [si + 28]               ; extra field
        jc not_found
        mov dx, [si + 18]               ; compressed size
        mov ax, bx
        add ax, dx
        jc not_found
        cmp ax, [buffer_end]
        ja not_found
        cmp word [si + 8], 0            ; stored
        jne .skip
        push si
        call same_counted_name
        pop si
        jne .skip
        ; BX: the data, DX: its length.
        mov si, bx
        mov cx, dx
        jmp write_description
.skip:
        mov si, bx
        add si, dx
        jmp .header

not_found:
        mov al, 11
        jmp exit

; ---- ESCAPE: files outside the mounts -------------------------------------

escape_mode:
        mov word [report_end], REPORT
        ; The lines after the first.
        mov si, BUFFER
.skip_first:
        cmp si, [buffer_end]
        jae .beside
        lodsb
        cmp al, 10
        jne .skip_first
.line:
        cmp si, [buffer_end]
        jae .beside
        mov di, PATHBUF
.copy:
        cmp si, [buffer_end]
        jae .line_done
        lodsb
        cmp al, 10
        je .line_done
        cmp al, 13
        je .copy
        cmp di, PATHBUF + 0FFh
        jae .copy
        stosb
        jmp .copy
.line_done:
        xor al, al
        stosb
        cmp byte [PATHBUF], 0
        je .line
        push si
        cmp byte [PATHBUF], '!'
        je .run
        call try_create
        pop si
        jmp .line
.run:
        call try_exec
        pop si
        jmp .line
.beside:
        ; NEW.TXT in the archive's directory.
        mov si, [archive]
        mov di, PATHBUF
        mov bx, di                      ; after the last "\" or ":"
.dir:
        lodsb
        stosb
        test al, al
        jz .dir_done
        cmp al, '\'
        je .sep
        cmp al, ':'
        jne .dir
.sep:
        mov bx, di
        jmp .dir
.dir_done:
        mov di, bx
        mov si, new_name
        call copy_text
        xor al, al
        stosb
        call try_create
        ; The archive itself, opened for writing.
        mov dx, [archive]
        mov ax, 3D01h
        int 21h
        jc .archive_refused
        mov bx, ax
        mov ah, 40h
        mov cx, 1
        mov dx, hang_magic
        int 21h
        mov ah, 3Eh
        int 21h
        mov si, made_text
        jmp .archive_report
.archive_refused:
        mov si, refused_text
.archive_report:
        mov bx, [archive]
        call add_report
        mov si, REPORT
        mov cx, [report_end]
        sub cx, si
        jmp write_description

; Creates the file at PATHBUF and reports how it went.
try_create:
        mov dx, PATHBUF
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jc .refused
        mov bx, ax
        mov ah, 40h
        mov cx, 1
        mov dx, hang_magic
        int 21h
        mov ah, 3Eh
        int 21h
        mov si, made_text
        jmp .report
.refused:
        mov si, refused_text
.report:
        mov bx, PATHBUF
        call add_report
        ret

; Runs the program named at PATHBUF + 1 with the rest of the line as its tail
; and reports whether DOS could start it.
try_exec:
        mov di, PATHBUF + 1
.find:
        cmp byte [di], 0
        je .split
        cmp byte [di], ' '
        je .split
        inc di
        jmp .find
.split:
        mov si, di                      ; the tail, from the blank on
        mov bx, EXECTAIL + 1
.copy:
        lodsb
        test al, al
        jz .copied
        mov [bx], al
        inc bx
        jmp .copy
.copied:
        mov byte [bx], 13
        sub bx, EXECTAIL + 1
        mov [EXECTAIL], bl
        mov byte [di], 0                ; the program's name ends here
        mov [exec_tail + 2], cs
        mov [exec_fcb1 + 2], cs
        mov [exec_fcb2 + 2], cs
        mov [saved_ss], ss
        mov [saved_sp], sp
        mov dx, PATHBUF + 1
        mov bx, exec_block
        mov ax, 4B00h
        int 21h
        ; DOS 2 kept no registers over EXEC but CS:IP.
        cli
        mov ss, [cs:saved_ss]
        mov sp, [cs:saved_sp]
        sti
        push cs
        pop ds
        push cs
        pop es
        jc .refused
        mov si, ran_text
        jmp .report
.refused:
        mov si, refused_text
.report:
        mov bx, PATHBUF + 1
        call add_report
        ret

; Appends the text at SI, the text at BX and CR LF to the report.
add_report:
        mov di, [report_end]
        cmp di, REPORT + REPSIZE - 300h
        jae .full
        call copy_text
        mov si, bx
        call copy_text
        mov ax, 0A0Dh
        stosw
        mov [report_end], di
.full:
        ret

; ---- Writing FILE_ID.DIZ ---------------------------------------------------

; SI: the bytes, CX: their count.
write_description:
        push si
        push cx
        mov di, OUTPATH
        mov si, [dest]
        test si, si
        jz .name
        call copy_text
        cmp di, OUTPATH
        je .name
        mov al, [di - 1]
        cmp al, '\'
        je .name
        cmp al, ':'
        je .name
        mov al, '\'
        stosb
.name:
        mov si, member_name
        call copy_text
        xor al, al
        stosb
        mov dx, OUTPATH
        mov ah, 3Ch
        xor cx, cx
        int 21h
        pop cx
        pop dx
        jc .failed
        mov bx, ax
        mov ah, 40h
        int 21h
        jc .failed
        cmp ax, cx
        jne .failed
        mov ah, 3Eh
        int 21h
        xor al, al
        jmp exit
.failed:
        mov al, 50

exit:
        mov ah, 4Ch
        int 21h

; ---- Helpers ---------------------------------------------------------------

skip_blanks:
        cmp byte [si], ' '
        je .next
        cmp byte [si], 9
        jne .done
.next:
        inc si
        jmp skip_blanks
.done:
        ret

; Moves SI past the word at SI and ends it with a NUL.
end_word:
        mov al, [si]
        test al, al
        jz .done
        cmp al, ' '
        je .cut
        cmp al, 9
        je .cut
        inc si
        jmp end_word
.cut:
        mov byte [si], 0
        inc si
.done:
        ret

; Carry set when the word at BX holds "\" or ".".
has_path_char:
        push si
        mov si, bx
.next:
        lodsb
        test al, al
        jz .no
        cmp al, '\'
        je .yes
        cmp al, '.'
        jne .next
.yes:
        pop si
        stc
        ret
.no:
        pop si
        clc
        ret

; ZF set when the texts at DI and DX (NUL-ended) are the same, any ASCII case.
same_text:
        push si
        mov si, dx
.next:
        mov al, [di]
        call upper
        mov ah, al
        lodsb
        call upper
        cmp al, ah
        jne .done
        inc di
        test al, al
        jnz .next
.done:
        pop si
        ret

; ZF set when the CX bytes at DI are the member's name, any ASCII case.
same_counted_name:
        mov si, [member]
        test si, si
        jnz .compare
        mov si, member_name
.compare:
        jcxz .end
        mov al, [di]
        call upper
        mov ah, al
        lodsb
        call upper
        cmp al, ah
        jne .done
        inc di
        loop .compare
.end:
        cmp byte [si], 0
.done:
        ret

upper:
        cmp al, 'a'
        jb .done
        cmp al, 'z'
        ja .done
        sub al, 20h
.done:
        ret

; ZF set when the buffer holds at least CX bytes and begins with those at DI.
starts_with:
        mov ax, [got]
        cmp ax, cx
        jb .no
        mov si, BUFFER
        repe cmpsb
        ret
.no:
        or ax, 1                        ; clears ZF
        ret

; Copies the NUL-ended text at SI to DI, without the NUL.
copy_text:
        lodsb
        test al, al
        jz .done
        stosb
        jmp copy_text
.done:
        ret

archive         dw 0
member          dw 0
dest            dw 0
got             dw 0
buffer_end      dw 0
report_end      dw 0
member_name     db 'FILE_ID.DIZ', 0
new_name        db 'NEW.TXT', 0
hang_magic      db 'HANG'
escape_magic    db 'ESCAPE'
made_text       db 'made ', 0
ran_text        db 'ran ', 0
saved_ss        dw 0
saved_sp        dw 0
exec_block      dw 0                    ; the environment: Korvo's own
exec_tail       dw EXECTAIL, 0
exec_fcb1       dw fcb, 0
exec_fcb2       dw fcb, 0
fcb             times 37 db 0
refused_text    db 'refused ', 0
file_end:
