## -*- texinfo -*-
## @deftypefn {} {[@var{sizes}, @var{in_widths}, @var{out_widths}, @var{work}] =} lumpseudo (@var{t}, @var{x}, @var{u}, 0, @var{dims}, @var{tol})
## The pseudo-inverse block: for an m-by-n input matrix X it outputs the
## n-by-m pseudo-inverse, inverting only the singular values above the
## cut-off ((tol * w_max) * max (m, n)) * 2^-52, where w_max is the largest
## singular value.
##
## Parameters: @var{dims}, the dimension vector [m n] of the input matrix
## (a flat column-major signal of m*n doubles), and @var{tol}, the
## tolerance, a real number.
##
## Outputs of the size request (flag 0, the only request served here;
## @var{t}, @var{x} and @var{u} are not used):
## @table @var
## @item sizes
## 1x7: continuous states, discrete states, total output width, total input
## width, 0, direct feedthrough, number of sample times.
## @item in_widths
## the width of the input port, m*n.
## @item out_widths
## the width of the output port, n*m.
## @item work
## 1x5: RWork, IWork, PWork, modes, nonsampled zero crossings.
## @end table
##
## @example
## [sizes, in_widths, out_widths, work] = lumpseudo ([], [], [], 0, [3 2], 1e-3)
## @end example
## @seealso{lumfactor, lumprod}
## @end deftypefn
function varargout = lumpseudo (varargin)
  error ("lumpseudo: the MEX file of the block is missing from the package");
endfunction
