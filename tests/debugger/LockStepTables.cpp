/*
 * Holds assembler programs as raw string literals, to be assembled and run. Two long ones work
 * through instructions with many operands; two short ones copy power-on values and read-backs into
 * RAM cells. Each jumps from address 0 past the interrupt vectors, which hold a retfie, and ends
 * in a jump to itself, so a run needs its own step limit. Register addresses come from equ lines,
 * not a processor include, so one text can serve several chips. The header's extern declarations
 * give these const pointers external linkage; without them they would be local to this source.
 */
#include "LockStepTables.h"

// The grid makes 37 values of x (0 to 252) by 20 of y (0 to 247), 740 passes; each loop ends when
// its addwf carries, as 247 + 13 does. subwf's carry goes into 0x32 through rlf, and the bit that
// drops out goes into 0x33 through rrf, so nothing between them may touch C. PCLATH must hold the
// target's high byte before a write to PCL: with W = 2, addwf PCL at 0x300 goes to 0x303 and
// returns 0x42. far clears PCLATH bit 3 only after its own goto, which needs page 1.
const char *const Pic16Table = R"(
	errorlevel -302, -306
	__config 0x3F72
INDF	equ 0x00
PCL	equ 0x02
STATUS	equ 0x03
FSR	equ 0x04
PCLATH	equ 0x0A
INTCON	equ 0x0B
C	equ 0
DC	equ 1
Z	equ 2
RP0	equ 5
RP1	equ 6
IRP	equ 7

	org 0
	movlw high start
	movwf PCLATH
	goto start

	org 4
	retfie

start:
; ---- banks, the core registers' mirrors and the shared RAM
	clrf STATUS
	movlw 0x11
	movwf 0x20
	bsf STATUS, RP0
	movlw 0x22
	movwf 0x20		; 0xA0
	movf STATUS, w		; 0x83
	movwf 0x21		; 0xA1
	movlw 0x33
	movwf 0x70		; 0xF0 is 0x70
	movf FSR, w		; 0x84
	bsf STATUS, RP1
	incf 0x70, f		; 0x1F0
	movwf 0x20		; 0x1A0
	bcf STATUS, RP0
	movwf 0x10		; 0x110
	decf 0x70, f		; 0x170
	movf PCLATH, w		; 0x10A
	movwf 0x11		; 0x111
	clrf STATUS

; ---- indirect access
	movlw 0x40
	movwf FSR
	movlw 0x5A
	movwf INDF
	incf INDF, f
	swapf INDF, w
	movwf 0x41
	movlw 0xF2
	movwf FSR
	movlw 0x77
	movwf INDF		; 0xF2 is 0x72
	incf FSR, f
	comf INDF, f		; 0xF3 is 0x73
	bsf STATUS, IRP
	movlw 0x20
	movwf FSR
	movlw 0x99
	movwf INDF		; 0x120
	movf INDF, w
	movlw 0xA3
	movwf FSR
	movwf INDF		; 0x1A3
	bcf STATUS, IRP
	clrf FSR
	movwf INDF		; FSR 0: nothing
	movf INDF, w		; reads 0
	movlw 0x83
	movwf FSR
	movf INDF, w		; STATUS through FSR
	movwf 0x42
	movlw 0x8A
	movwf FSR
	movlw 0x03
	movwf INDF		; PCLATH through FSR
	clrf PCLATH

; ---- PCLATH keeps five bits
	movlw 0xFF
	movwf PCLATH
	movf PCLATH, w
	movwf 0x43
	clrf PCLATH

; ---- logic, rotates, literals
	movlw 0xC3
	movwf 0x44
	movlw 0x5A
	andwf 0x44, w
	iorwf 0x44, f
	xorwf 0x44, w
	xorlw 0xFF
	iorlw 0x00
	andlw 0x00
	clrw
	comf 0x44, w
	swapf 0x44, f
	bsf STATUS, C
	rlf 0x44, f
	rrf 0x44, w
	rrf 0x44, f
	bcf STATUS, C
	rlf 0x44, w
	clrf 0x45
	decf 0x45, f
	incf 0x45, f
	incf 0x45, w

; ---- add and subtract over a grid of operands: x by 7, y by 13
	clrf 0x30
outer:
	clrf 0x31
inner:
	movf 0x31, w
	addwf 0x30, w
	movwf 0x32
	movf 0x31, w
	subwf 0x30, w
	movwf 0x33
	rlf 0x32, f
	rrf 0x33, f
	movf 0x30, w
	sublw 0x5C
	addlw 0xA7
	movf 0x30, w
	addlw 0x08
	sublw 0x08
	movlw 13
	addwf 0x31, f
	btfss STATUS, C
	goto inner
	movlw 7
	addwf 0x30, f
	btfss STATUS, C
	goto outer

; ---- skips both ways
	movlw 0xFF
	movwf 0x46
	incfsz 0x46, f
	nop
	incfsz 0x46, f
	nop
	movlw 2
	movwf 0x47
	decfsz 0x47, f
	nop
	decfsz 0x47, f
	nop
	btfsc 0x46, 0
	nop
	btfss 0x46, 0
	nop
	decfsz 0x47, w
	nop

; ---- delay loops: 3 passes, then 256
	movlw 3
	movwf 0x48
	decfsz 0x48, f
	goto $-1
	clrf 0x48
	decfsz 0x48, f
	goto $-1

; ---- calls, returns, tables through PCL, pages
	movlw high table
	movwf PCLATH
	movlw 2
	call table
	movwf 0x49
	movlw 0
	call table
	addwf 0x49, f
	movlw high far
	movwf PCLATH
	call far
	clrf PCLATH
	call nested
	movlw high jump
	movwf PCLATH
	movlw low jump
	movwf PCL
	nop
back:
	clrwdt
	call isr
	bcf INTCON, 7
	nop
	goto $

nested:
	call level2
	return
level2:
	call level3
	retlw 0x12
level3:
	movlw 0x34
	return

isr:
	retfie

	org 0x300
table:
	addwf PCL, f
	retlw 0x10
	retlw 0x21
	retlw 0x42

	org 0x380
jump:
	movlw 0x55
	movwf 0x4A
	clrf PCLATH
	goto back

	org 0x900
far:
	movlw 0x42
	movwf 0x4B
	goto far2
far2:
	bcf PCLATH, 3
	return

	end
)";

// movwf 0x60, A shows the access split: RAM at 0x060 if it lies at 0x80, register 0xF60 if it lies
// at 0x60. The grid makes 37 by 20 passes, with bnc testing the carry of the addwf just before it.
// For daw, 0x99 + 0x99 leaves 0x32 with C and DC set, adjusted to 0x98; 0x38 + 0x09 gives 0x41,
// adjusted to 0x47. The table pointer goes up twice and down twice, so 0x3C and 0x3D both receive
// the byte at table + 1. With W = 4, jtable returns 0x30, as PCL reads 2 past the addwf.
const char *const Pic18Table = R"(
	errorlevel -302, -306
W	equ 0
F	equ 1
A	equ 0
B	equ 1
STATUS	equ 0xFD8
FSR2L	equ 0xFD9
PLUSW2	equ 0xFDB
PREINC2	equ 0xFDC
POSTDEC2 equ 0xFDD
POSTINC2 equ 0xFDE
INDF2	equ 0xFDF
BSR	equ 0xFE0
PREINC1	equ 0xFE4
POSTDEC1 equ 0xFE5
POSTINC1 equ 0xFE6
INDF1	equ 0xFE7
WREG	equ 0xFE8
FSR0L	equ 0xFE9
FSR0H	equ 0xFEA
PLUSW0	equ 0xFEB
PREINC0	equ 0xFEC
POSTDEC0 equ 0xFED
POSTINC0 equ 0xFEE
INDF0	equ 0xFEF
PRODL	equ 0xFF3
PRODH	equ 0xFF4
TABLAT	equ 0xFF5
TBLPTRL	equ 0xFF6
TBLPTRH	equ 0xFF7
TBLPTRU	equ 0xFF8
PCL	equ 0xFF9
PCLATH	equ 0xFFA
PCLATU	equ 0xFFB
C	equ 0
DC	equ 1
Z	equ 2
OV	equ 3
N	equ 4

	org 0
	goto start
	org 8
	retfie 0
	org 0x18
	retfie 0

	org 0x40
start:
; ---- the access bank edges and BSR banks
	movlw 0x5A
	movwf 0x5F, A
	movwf 0x60, A
	movwf 0x7F, A
	movf 0x60, W, A
	movwf 0x20, A
	movlb 2
	movwf 0x85, B		; 0x285
	incf 0x85, F, B
	movf 0x85, W, B
	movlb 0
	movwf 0x85, B		; 0x085
	setf 0x21, A
	clrf 0x22, A
	btg 0x22, 3, A
	bsf 0x22, 7, A
	bcf 0x22, 3, A

; ---- indirect channels
	lfsr 0, 0x0FF
	movlw 0x11
	movwf POSTINC0, A	; 0x0FF
	movwf POSTINC0, A	; 0x100
	movf POSTDEC0, W, A	; 0x101
	lfsr 1, 0x100
	movf POSTDEC1, W, A
	incf INDF1, F, A
	lfsr 2, 0x040
	incf PREINC2, F, A	; one increment
	movlw 3
	movwf PLUSW2, A		; 0x44
	movlw 0xFE
	movf PLUSW2, W, A	; 0x3F
	iorwf PREINC2, W, A
	addwf POSTINC2, F, A
	movf POSTINC2, W, A
	movff 0x44, 0x120
	movff POSTINC0, 0x121
	movff INDF2, POSTDEC1

; ---- multiply, negate, rotate
	movlw 0xC3
	mullw 0x5A
	movff PRODL, 0x23
	mulwf 0x23, A
	movff PRODH, 0x24
	movlw 0x80
	movwf 0x25, A
	negf 0x25, A
	negf 0x25, A
	clrf 0x25, A
	negf 0x25, A
	movlw 0x81
	movwf 0x26, A
	rlcf 0x26, F, A
	rlcf 0x26, W, A
	rlncf 0x26, F, A
	rrcf 0x26, F, A
	rrncf 0x26, F, A
	rrncf 0x26, W, A
	comf 0x26, F, A
	swapf 0x26, W, A
	andwf 0x26, F, A
	iorwf 0x26, W, A
	xorwf 0x26, F, A
	andlw 0x0F
	iorlw 0xF0
	xorlw 0xFF

; ---- add and subtract with carry over a grid of operands
	clrf 0x30, A
outer:
	clrf 0x31, A
inner:
	movf 0x31, W, A
	addwf 0x30, W, A
	movwf 0x32, A
	addwfc 0x31, W, A
	movwf 0x33, A
	movf 0x31, W, A
	subwf 0x30, W, A
	subwfb 0x32, F, A
	subfwb 0x33, F, A
	movf 0x30, W, A
	sublw 0x5C
	addlw 0xA7
	decf 0x32, F, A
	incf 0x33, F, A
	movf 0x30, W, A
	addwf 0x31, W, A
	daw
	movwf 0x34, A
	movlw 13
	addwf 0x31, F, A
	bnc inner
	movlw 7
	addwf 0x30, F, A
	bnc outer

; ---- decimal adjust
	movlw 0x99
	addlw 0x99
	daw
	movwf 0x35, A
	movlw 0x9A
	addlw 0x00
	daw
	movlw 0x38
	addlw 0x09
	daw

; ---- compares and skips both ways
	movlw 5
	movwf 0x36, A
	cpfseq 0x36, A
	nop
	cpfsgt 0x36, A
	nop
	cpfslt 0x36, A
	nop
	movlw 6
	cpfsgt 0x36, A
	nop
	cpfslt 0x36, A
	nop
	tstfsz 0x36, A
	nop
	clrf 0x37, A
	tstfsz 0x37, A
	nop
	dcfsnz 0x37, F, A
	nop
	infsnz 0x37, F, A
	nop
	infsnz 0x37, F, A
	nop
	incfsz 0x37, F, A
	nop
	decfsz 0x37, F, A
	nop
	setf 0x37, A
	incfsz 0x37, F, A
	nop

; ---- skips over two-word instructions
	bcf 0x38, 0, A
	btfsc 0x38, 0, A
	call never, 0
	btfss 0x38, 0, A
	movff 0x36, 0x39
	movlw 5
	cpfseq 0x36, A
	nop
	cpfseq 0x36, A
	movff 0x36, 0x3A
	tstfsz 0x37, A
	lfsr 0, 0x123

; ---- branches taken and not
	movlw 0x7F
	addlw 1			; N, OV
	bn b1
	nop
b1:	bov b2
	nop
b2:	bnn b3
	bnov b3
	bz b3
	bc b3
	bnz b4
	nop
b3:	nop
b4:	movlw 0
	addlw 0			; Z
	bz b5
	nop
b5:	bnz b6
	movlw 0xFF
	addlw 1			; C, Z
	bc b6
	nop
b6:	bnc b7
	bra b7
	nop
b7:

; ---- calls, the return stack, the TOS registers
	call sub1, 0
	rcall sub2
	push
	pop
	call sub3, 0

; ---- table reads: in the program and beyond it
	movlw upper table
	movwf TBLPTRU, A
	movlw high table
	movwf TBLPTRH, A
	movlw low table
	movwf TBLPTRL, A
	tblrd*+
	movff TABLAT, 0x3B
	tblrd*+
	movff TABLAT, 0x3C
	tblrd*
	tblrd*-
	tblrd*-
	movff TABLAT, 0x3D
	tblrd+*
	movlw 0x70
	movwf TBLPTRH, A
	tblrd*

; ---- computed jumps through PCL
	movlw high jtable
	movwf PCLATH, A
	movlw 4
	rcall jtable
	movwf 0x3E, A
	movlw high target
	movwf PCLATH, A
	movlw low target
	movwf PCL, A
	nop
after:

; ---- delay loops: 10 passes, then 256
	movlw 10
	movwf 0x3F, A
	decfsz 0x3F, F, A
	bra $-2
	clrf 0x3F, A
	decfsz 0x3F, F, A
	bra $-2
	clrwdt
	bra $

never:
	return 0
sub1:
	movlw 1
	return 0
sub2:
	call sub1, 0
	retlw 2
sub3:
	movf 0xFFD, W, A
	movwf 0x40, A
	return 0

table:
	db 0x12, 0x34, 0x56, 0x78

	org 0x600
jtable:
	addwf PCL, F, A
	retlw 0x10
	retlw 0x20
	retlw 0x30

	org 0x700
target:
	movlw 0x66
	movwf 0x41, A
	bra after

	end
)";

// A test value is written, then read back into W and copied, so a missing cell leaves a 0. The
// four writes in bank 2 come before the first read because a read replaces the 0x55 in W. Those
// copies go to 0x70 and up, which every bank mirrors, so no bank switch is needed. For 0x110, cell
// 0x72 ends as 0x55 where the RAM exists, else 0; the INDF pass writes 0x66 there, so a leftover
// 0x55 cannot pass for it. PCLATH is cleared again because the final goto takes its page from it.
const char *const Pic16ChipStateTable = R"(
	errorlevel -302
	__config 0x3F72
INDF	equ 0x00
STATUS	equ 0x03
FSR	equ 0x04
PCLATH	equ 0x0A
RP0	equ 5
RP1	equ 6
IRP	equ 7

	org 0
	goto start
	org 4
	retfie

start:
; ---- registers read before the program writes them: their power-on values
	movf STATUS, w
	movwf 0x20
	bsf STATUS, RP0
	movf 0x01, w		; OPTION_REG
	movwf 0x21		; 0xA1
	movf 0x05, w		; TRISA
	movwf 0x22		; 0xA2
	movf 0x06, w		; TRISB
	movwf 0x23		; 0xA3
	bcf STATUS, RP0

; ---- implemented bits: PCLATH keeps five
	movlw 0xFF
	movwf PCLATH
	movf PCLATH, w
	movwf 0x24
	clrf PCLATH

; ---- data memory that the chip does not have reads 0
	movlw 0x55
	bsf STATUS, RP0
	movwf 0x0F		; 0x8F
	movf 0x0F, w
	movwf 0x25		; 0xA5
	bcf STATUS, RP0
	bsf STATUS, RP1
	movlw 0x55
	movwf 0x05		; 0x105
	movwf 0x07		; 0x107
	movwf 0x10		; 0x110 (RAM on the 877A, none on the 628A)
	movwf 0x60		; 0x160
	movf 0x05, w
	movwf 0x70
	movf 0x07, w
	movwf 0x71
	movf 0x10, w
	movwf 0x72
	movf 0x60, w
	movwf 0x73
	bsf STATUS, RP0
	movlw 0x55
	movwf 0x05		; 0x185
	movf 0x05, w
	movwf 0x74
	clrf STATUS
; ---- through INDF, with IRP
	bsf STATUS, IRP
	movlw 0x10
	movwf FSR
	movlw 0x66
	movwf INDF		; 0x110
	movf INDF, w
	movwf 0x75
	movlw 0x60
	movwf FSR
	movlw 0x77
	movwf INDF		; 0x160
	movf INDF, w
	movwf 0x76
	bcf STATUS, IRP
done:
	goto done
	end
)";

// movff copies the power-on values because it changes neither W nor the flags, so STATUS is still
// untouched when it is copied last. With four bits kept, FSR0H reads 0x03 after 0xF3 is written.
// From 0xFFF, POSTINC2 takes FSR2 to 0x000 and POSTDEC2 takes it back, so 0x28 and 0x29 get 0x00,
// 0x2A gets 0x0F and 0x2B gets 0xFF. In the last part W is loaded anew after a read-back has
// replaced it, and the copies go through the access bank, so they do not depend on BSR being 7.
const char *const Pic18ChipStateTable = R"(
	errorlevel -302
W	equ 0
F	equ 1
A	equ 0
B	equ 1
STATUS	equ 0xFD8
BSR	equ 0xFE0
FSR0L	equ 0xFE9
FSR0H	equ 0xFEA
FSR1H	equ 0xFE2
FSR2L	equ 0xFD9
FSR2H	equ 0xFDA
POSTINC2	equ 0xFDE
POSTDEC2	equ 0xFDD
INDF0	equ 0xFEF
PCLATU	equ 0xFFB
TBLPTRU	equ 0xFF8
RCON	equ 0xFD0
T0CON	equ 0xFD5
INTCON2	equ 0xFF1
INTCON3	equ 0xFF0
TRISB	equ 0xF93

	org 0
	goto start
	org 8
	retfie 0
	org 0x18
	retfie 0

start:
; ---- registers read before the program writes them: their power-on values
	movff RCON, 0x20
	movff T0CON, 0x21
	movff INTCON2, 0x22
	movff INTCON3, 0x23
	movff TRISB, 0x24
	movff STATUS, 0x25

; ---- implemented bits: FSRnH keep four, and an FSR counts in twelve
	movlw 0xF3
	movwf FSR0H, A
	movf FSR0H, W, A
	movwf 0x26, A
	setf FSR1H, A
	movff FSR1H, 0x27
	lfsr 2, 0xFFF
	movf POSTINC2, W, A
	movff FSR2H, 0x28
	movff FSR2L, 0x29
	movf POSTDEC2, W, A
	movff FSR2H, 0x2A
	movff FSR2L, 0x2B
; gpsim keeps bits the chip does not have here: written, then restored
	setf STATUS, A
	clrf STATUS, A
	setf BSR, A
	movlb 0
	setf PCLATU, A
	clrf PCLATU, A
	setf TBLPTRU, A
	clrf TBLPTRU, A

; ---- data memory that the chip does not have reads 0
	movlw 0x55
	movlb 7
	movwf 0x00, B		; 0x700
	movf 0x00, W, B
	movwf 0x2C, A
	movlw 0x55
	movwf 0x85, A		; 0xF85
	movf 0x85, W, A
	movwf 0x2D, A
	lfsr 0, 0x6F0
	movlw 0x66
	movwf INDF0, A
	movf INDF0, W, A
	movwf 0x2E, A
	movlb 0
done:
	bra done
	end
)";
