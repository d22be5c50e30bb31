# Writes a -lh2- level-0 archive of generated data, for the tests of Korvo's
# -lh2- decoder where a genuine archive is too short: one of more than 32,768
# symbols makes the literal/length tree halve its counts and rebuild. The coder
# keeps the same adaptive trees as the decoder and emits each symbol's path.
#   python3 lh2_encoder.py SIZE SEED OUT.lzh [small]
# writes OUT.lzh and OUT.lzh.orig (the data); "small" gives a two-letter text
# named FILE_ID.DIZ, else mixed text named DATA.BIN.
import random, sys, struct
ABOVE=0xFFFF
class Tree:
    def __init__(s): s.child=[];s.count=[];s.parent={};s.leaf={}
    def adopt(s,n):
        c=s.child[n]
        if c<0: s.leaf[~c]=n
        else: s.parent[c]=n; s.parent[c-1]=n
    def complete(s,n):
        e=2*n-1; s.child=[0]*e; s.count=[0]*e
        for k in range(n): s.child[e-1-k]=~k; s.count[e-1-k]=1; s.leaf[k]=e-1-k
        first=e-1
        for node in range(n-2,-1,-1):
            s.child[node]=first; s.count[node]=s.count[first]+s.count[first-1]; s.adopt(node); first-=2
    def single(s): s.child=[~0]; s.count=[1]; s.leaf[0]=0
    def add(s,sym):
        last=len(s.child)-1; old=~s.child[last]
        s.child+= [~old, ~sym]; s.count += [s.count[last], 0]
        s.leaf[old]=last+1; s.leaf[sym]=last+2
        s.child[last]=last+2
        if last==0: s.count[0]=ABOVE
        s.adopt(last)
    def bump(s,sym):
        node=s.leaf[sym]
        while node!=0:
            f=node
            while f>1 and s.count[f-1]==s.count[node]: f-=1
            if f!=node:
                s.child[f],s.child[node]=s.child[node],s.child[f]; s.adopt(f); s.adopt(node)
            s.count[f]+=1; node=s.parent[f]
    def rebuild(s):
        leaves=[(( s.count[n]+1)//2, s.child[n]) for n in range(len(s.child)) if s.child[n]<0]
        e=len(s.child); nxt=e-1; pair=nxt-1; li=len(leaves)-1
        while nxt>=0:
            while nxt>=pair and nxt>=0:
                s.count[nxt],s.child[nxt]=leaves[li]; nxt-=1; li-=1
            if nxt<0: break
            j=s.count[pair]+s.count[pair+1]
            while li>=0 and leaves[li][0]<=j:
                s.count[nxt],s.child[nxt]=leaves[li]; nxt-=1; li-=1
            s.child[nxt]=pair+1; s.count[nxt]=j; nxt-=1; pair-=2
        for n in range(e): s.adopt(n)
    def code(s,sym):
        bits=[]; node=s.leaf[sym]
        while node!=0:
            p=s.parent[node]; bits.append(1 if node==s.child[p]-1 else 0); node=p
        return bits[::-1]
class W:
    def __init__(s): s.bits=[]
    def put(s,v,n):
        for b in range(n-1,-1,-1): s.bits.append((v>>b)&1)
    def bytes(s):
        b=s.bits+[0]*(-len(s.bits)%8)
        return bytes(int(''.join(map(str,b[i:i+8])),2) for i in range(0,len(b),8))
def crc16(d):
    c=0
    for x in d:
        c^=x
        for _ in range(8): c=(c>>1)^0xA001 if c&1 else c>>1
    return c
random.seed(int(sys.argv[2]) if len(sys.argv)>2 else 1)
size=int(sys.argv[1])
small=len(sys.argv)>4
lit=Tree(); lit.complete(286); pos=Tree(); pos.single(); total=0; nextc=1
w=W(); data=bytearray()
def cnt_pos(c):
    global total
    if total==0x8000:
        pos.rebuild(); total=pos.count[0]; pos.count[0]=ABOVE
    pos.bump(c); total+=1
nlit=nmatch=0
while len(data)<size:
    if len(data)<1 or random.random()<(0.97 if small else 0.4):
        b=(random.choice(b'ab') if small else random.choice(b'abcdefgh \r\n')) if random.random()<(0.995 if small else 0.9) else random.randrange(256)
        sym=b
    else:
        L=random.choice([3,4,5,6] if small else [3,3,3,4,5,random.randrange(3,288)])
        L=min(L,size-len(data)) if size-len(data)>=3 else None
        if L is None: continue
        sym=L+253
    s2=min(sym,285)
    w.bits+=lit.code(s2)
    if lit.count[0]==0x8000: lit.rebuild()
    lit.count[0]+=1; lit.bump(s2)
    if s2==285: w.put(sym-285,8)
    if sym<256: data.append(sym); nlit+=1; continue
    while nextc<128 and len(data)>nextc*64:
        pos.add(nextc); cnt_pos(nextc); nextc+=1
    dist=random.randrange(1,min(len(data),8192)+1) if random.random()<0.5 else random.randrange(1,min(len(data),64)+1)
    p=dist-1; c=p>>6
    w.bits+=pos.code(c); cnt_pos(c); w.put(p&63,6)
    for k in range(L): data.append(data[-dist])
    nmatch+=1
packed=w.bytes()
name=b'FILE_ID.DIZ' if small else b'DATA.BIN'
h=b'-lh2-'+struct.pack('<IIIBB',len(packed),len(data),0x21A35A40,0x20,0)+bytes([len(name)])+name+struct.pack('<H',crc16(data))
hdr=bytes([len(h), sum(h)&0xff])+h
open(sys.argv[3],'wb').write(hdr+packed+b'\0')
open(sys.argv[3]+'.orig','wb').write(data)
print('lit',nlit,'match',nmatch,'packed',len(packed),'crc %04x'%crc16(data), file=sys.stderr)
