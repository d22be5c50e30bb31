# Writes a -lh3- level-0 archive of generated text named FILE_ID.DIZ, for the
# tests of Korvo's -lh3- decoder where the genuine archive has one block only:
# blocks of BLOCK symbols, each with its own Huffman codes, the even ones with a
# position code of their own and the odd ones with the fixed one.
#   python3 lh3_encoder.py SIZE SEED OUT.lzh BLOCK
# writes OUT.lzh and OUT.lzh.orig (the text).
import random, sys, struct, heapq
def crc16(d):
    c=0
    for x in d:
        c^=x
        for _ in range(8): c=(c>>1)^0xA001 if c&1 else c>>1
    return c
def lengths(freq, limit):
    f=list(freq)
    while True:
        items=[(v,i) for i,v in enumerate(f) if v>0]
        L=[0]*len(f)
        if len(items)==1: L[items[0][1]]=1; return L
        h=[(v,k,[i]) for k,(v,i) in enumerate(items)]; heapq.heapify(h); k=len(h)
        while len(h)>1:
            a=heapq.heappop(h); b=heapq.heappop(h)
            for s in a[2]+b[2]: L[s]+=1
            heapq.heappush(h,(a[0]+b[0],k,a[2]+b[2])); k+=1
        if max(L)<=limit: return L
        f=[(v+1)//2 if v else 0 for v in f]
def canon(L):
    codes={}; code=0
    for n in range(1,17):
        for s,l in enumerate(L):
            if l==n: codes[s]=(code,n); code+=1
        code<<=1
    return codes
FIXED=[2]+[4]*2+[5]*3+[6]*7+[7]*18+[8]*47+[9]*50
bits=[]
def put(v,n):
    for b in range(n-1,-1,-1): bits.append((v>>b)&1)
random.seed(int(sys.argv[2])); size=int(sys.argv[1])
data=bytearray(); toks=[]
while len(data)<size:
    if len(data)<1 or random.random()<0.6:
        b=random.choice(b'the quick brown fox jumps over lazy dog\r\n') if random.random()<0.97 else random.randrange(256)
        toks.append((b,None)); data.append(b)
    else:
        L=min(random.choice([3,3,4,5,8,random.randrange(3,257)]), size-len(data))
        if L<3: continue
        dist=random.randrange(1,min(len(data),8192)+1)
        toks.append((L+253,dist-1))
        for k in range(L): data.append(data[-dist])
blocks=[toks[i:i+int(sys.argv[4])] for i in range(0,len(toks),int(sys.argv[4]))]
for n,blk in enumerate(blocks):
    cf=[0]*286; pf=[0]*128
    for s,p in blk:
        cf[min(s,285)]+=1
        if p is not None: pf[p>>6]+=1
    cl=lengths(cf,16)
    put(len(blk),16)
    for l in cl:
        if l: put(1,1); put(l-1,4)
        else: put(0,1)
    if n%2==0 and any(pf):
        pl=lengths(pf,15); put(1,1)
        for l in pl: put(l,4)
    else:
        pl=FIXED; put(0,1)
    cc=canon(cl); pc=canon(pl)
    for s,p in blk:
        c,ln=cc[min(s,285)]; put(c,ln)
        if s>=285: put(s-285,8)
        if p is not None:
            c,ln=pc[p>>6]; put(c,ln); put(p&63,6)
b=bits+[0]*(-len(bits)%8)
packed=bytes(int(''.join(map(str,b[i:i+8])),2) for i in range(0,len(b),8))
name=b'FILE_ID.DIZ'
h=b'-lh3-'+struct.pack('<IIIBB',len(packed),len(data),0x21A35A40,0x20,0)+bytes([len(name)])+name+struct.pack('<H',crc16(data))
open(sys.argv[3],'wb').write(bytes([len(h),sum(h)&0xff])+h+packed+b'\0')
open(sys.argv[3]+'.orig','wb').write(data)
print('tokens',len(toks),'blocks',len(blocks),'packed',len(packed),'crc %04x'%crc16(data),file=sys.stderr)
