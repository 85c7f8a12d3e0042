## -*- texinfo -*-
## @deftypefn {} {[@var{sizes}, @var{in_widths}, @var{out_widths}, @var{work}] =} lumprod (@var{t}, @var{x}, @var{u}, 0, @var{dims})
## The matrix product block: for inputs X (m-by-p) and Y (p-by-n) it
## outputs Z = X*Y (m-by-n), summing from +0.0.
##
## Parameter: @var{dims}, the dimension vector [m p n]; the matrices travel
## as flat column-major signals of doubles.
##
## Outputs of the size request (flag 0, the only request served here;
## @var{t}, @var{x} and @var{u} are not used):
## @table @var
## @item sizes
## 1x7: continuous states, discrete states, total output width, total input
## width, 0, direct feedthrough, number of sample times.
## @item in_widths
## the widths of the input ports X and Y: m*p, p*n.
## @item out_widths
## the width of the output port Z, m*n.
## @item work
## 1x5: RWork, IWork, PWork, modes, nonsampled zero crossings.
## @end table
##
## @example
## sizes = lumprod ([], [], [], 0, [2 3 4])
## @end example
## @seealso{lumfactor, lumpseudo}
## @end deftypefn
function varargout = lumprod (varargin)
  error ("lumprod: the MEX file of the block is missing from the package");
endfunction
